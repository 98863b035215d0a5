#include "commands/SignInCommands.h"

namespace halvora::commands {

std::vector<CommandRow> signInCommands() {
    using enum ArgumentType;
    return {
        {QStringLiteral("start_auth"),
         {{QStringLiteral("provider"), Text},
          {QStringLiteral("clientId"), Text},
          {QStringLiteral("clientSecret"), Text}},
         DriverUse::WhenAsked,
         notAvailable(QStringLiteral("Connecting accounts through the browser is not available in this version yet."))},
    };
}

} // namespace halvora::commands
