#include "commands/AccountCommands.h"

namespace halvora::commands {

std::vector<CommandRow> accountCommands() {
    using enum ArgumentType;
    const QString provider = QStringLiteral("provider");
    return {
        {QStringLiteral("check_auth"),
         {{provider, Text}},
         DriverUse::None,
         notAvailable(
             QStringLiteral("Checking whether an account is connected is not available in this version yet."))},
        {QStringLiteral("logout"),
         {{provider, Text}},
         DriverUse::AtStart,
         notAvailable(QStringLiteral("Disconnecting accounts is not available in this version yet."))},
        {QStringLiteral("authenticate_mega"),
         {{provider, Text},
          {QStringLiteral("user"), Text},
          {QStringLiteral("pass"), Text},
          {QStringLiteral("twoFactor"), OptionalText}},
         DriverUse::AtStart,
         notAvailable(QStringLiteral("Connecting Mega accounts is not available in this version yet."))},
    };
}

} // namespace halvora::commands
