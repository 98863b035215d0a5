/*
 * Builds the application's own command rows: one row, quit_app, that takes no arguments and no
 * driver, and answers null.
 */
#include "commands/AppCommands.h"

namespace halvora::commands {

std::vector<CommandRow> appCommands() {
    return {
        {QStringLiteral("quit_app"),
         {},
         DriverUse::None,
         [](const CommandContext& context, const CommandArguments&, DriverAccess*) -> CommandResult {
             // With no application in the context the call still succeeds and answers null, ending
             // nothing.
             if (context.app)
                 context.app->requestExit();
             return QJsonValue(QJsonValue::Null);
         }},
    };
}

} // namespace halvora::commands
