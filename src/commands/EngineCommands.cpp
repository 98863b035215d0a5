/*
 * Provides the engine_info command row, which reports the installed engine's version and its list
 * of backends as JSON. It runs with DriverUse::None and takes the engine path from the context's
 * driver, so the driver must exist, but its lock is never taken.
 */
#include "commands/EngineCommands.h"

#include <QJsonArray>
#include <QJsonObject>

#include "vfs/rclone/EngineInfo.h"

namespace halvora::commands {

std::vector<CommandRow> engineCommands() {
    return {
        {QStringLiteral("engine_info"),
         {},
         DriverUse::None,
         [](const CommandContext& context, const CommandArguments&, DriverAccess*) -> CommandResult {
             // Without a driver there is no engine path to look up.
             if (!context.driver)
                 return std::unexpected(QStringLiteral("The storage engine is not ready, so engine_info cannot run."));
             const auto info = vfs::rclone::EngineInfoCache::process().get(context.driver->enginePath());
             if (!info)
                 return std::unexpected(info.error());
             return QJsonObject{{QStringLiteral("version"), info->version},
                                {QStringLiteral("backends"), QJsonArray::fromStringList(info->backends)}};
         }},
    };
}

} // namespace halvora::commands
