#include "commands/CommandTable.h"

#include <algorithm>

#include "commands/DriveCommands.h"

namespace halvora::commands {

namespace {

const QString kProvider = QStringLiteral("provider");
const QString kLetter = QStringLiteral("letter");

/// The body of a command whose behaviour this version does not have: it still decodes its arguments,
/// then says so instead of pretending.
CommandHandler notAvailable(const QString& sentence) {
    return [sentence](const CommandContext&, const CommandArguments&, DriverAccess*) -> CommandResult {
        return std::unexpected(sentence);
    };
}

} // namespace

CommandTable::CommandTable(std::vector<CommandSpec> commands)
    : m_commands(std::move(commands)) {}

const CommandSpec* CommandTable::find(const QString& name) const {
    const auto found = std::ranges::find(m_commands, name, &CommandSpec::name);
    return found == m_commands.end() ? nullptr : &*found;
}

CommandHandlers CommandHandlers::defaults() {
    return {&commands::mountDrive, &commands::unmountDrive,
            [](const CommandContext& context, const QString& letter) { return commands::checkMount(context, letter); }};
}

CommandTable makeCommandTable(CommandHandlers handlers) {
    using enum ArgumentType;
    std::vector<CommandSpec> table;

    table.push_back({QStringLiteral("start_auth"),
                     {{kProvider, Text}, {QStringLiteral("clientId"), Text}, {QStringLiteral("clientSecret"), Text}},
                     DriverUse::WhenAsked,
                     notAvailable(QStringLiteral(
                         "Connecting accounts through the browser is not available in this version yet."))});

    table.push_back(
        {QStringLiteral("mount_drive"),
         {{kProvider, Text}, {kLetter, Letter}, {QStringLiteral("customName"), OptionalText}},
         DriverUse::AtStart,
         [mount = std::move(handlers.mountDrive)](const CommandContext& context, const CommandArguments& arguments,
                                                  DriverAccess* driver) -> CommandResult {
             auto result = mount(context, *driver, arguments.text(kProvider), arguments.text(kLetter),
                                 arguments.optionalText(QStringLiteral("customName")));
             if (!result)
                 return std::unexpected(result.error());
             return QJsonValue(*result);
         }});

    table.push_back(
        {QStringLiteral("unmount_drive"),
         {{kProvider, Text}},
         DriverUse::AtStart,
         [unmount = std::move(handlers.unmountDrive)](const CommandContext& context, const CommandArguments& arguments,
                                                      DriverAccess* driver) -> CommandResult {
             return QJsonValue(unmount(context, *driver, arguments.text(kProvider)));
         }});

    table.push_back(
        {QStringLiteral("check_mount"),
         {{kLetter, Letter}},
         DriverUse::None,
         [check = std::move(handlers.checkMount)](const CommandContext& context, const CommandArguments& arguments,
                                                  DriverAccess*) -> CommandResult {
             return QJsonValue(check(context, arguments.text(kLetter)));
         }});

    table.push_back({QStringLiteral("check_auth"),
                     {{kProvider, Text}},
                     DriverUse::None,
                     notAvailable(QStringLiteral("Checking whether an account is connected is not available in this "
                                                 "version yet."))});

    table.push_back({QStringLiteral("logout"),
                     {{kProvider, Text}},
                     DriverUse::AtStart,
                     notAvailable(QStringLiteral("Disconnecting accounts is not available in this version yet."))});

    table.push_back({QStringLiteral("authenticate_mega"),
                     {{kProvider, Text},
                      {QStringLiteral("user"), Text},
                      {QStringLiteral("pass"), Text},
                      {QStringLiteral("twoFactor"), OptionalText}},
                     DriverUse::AtStart,
                     notAvailable(QStringLiteral("Connecting Mega accounts is not available in this version yet."))});

    table.push_back({QStringLiteral("quit_app"),
                     {},
                     DriverUse::None,
                     [](const CommandContext& context, const CommandArguments&, DriverAccess*) -> CommandResult {
                         if (context.app)
                             context.app->requestExit();
                         return QJsonValue(QJsonValue::Null);
                     }});

    return CommandTable(std::move(table));
}

} // namespace halvora::commands
