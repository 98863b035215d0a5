/*
 * Builds the transfer command rows; each pairs a name and its typed arguments with a handler that
 * reads the application settings from the command context. transfer_status asks a monitor, created
 * once here and kept by its handler, for one account's figures. get_transfer_limits loads the
 * stored limits. set_transfer_limits checks both limits, saves them and only then pushes them to
 * the engines. Any failure is returned unchanged as an unexpected result, and each success as a
 * JSON value.
 */
#include "commands/TransferCommands.h"

#include <memory>

#include "commands/SettingsFile.h"
#include "vfs/rclone/MountSettings.h"
#include "vfs/rclone/RemoteControl.h"
#include "vfs/rclone/TransferLimits.h"
#include "vfs/rclone/TransferStatus.h"

namespace halvora::commands {

std::vector<CommandRow> transferCommands() {
    using enum ArgumentType;
    const QString provider = QStringLiteral("provider");
    const QString upload = QStringLiteral("upload");
    const QString download = QStringLiteral("download");
    // The last figures of each drive outlive the calls: an engine that does not answer in time
    // leaves them in place.
    auto monitor = std::make_shared<vfs::rclone::TransferMonitor>();
    std::vector<CommandRow> rows;

    rows.push_back(
        {QStringLiteral("transfer_status"),
         {{provider, AccountId}},
         DriverUse::None,
         [=](const CommandContext& context, const CommandArguments& arguments, DriverAccess*) -> CommandResult {
             // The settings pointer is dereferenced without a check, so the context must carry
             // one.
             const AppSettings& settings = *context.settings;
             const QString accountId = arguments.text(provider);
             // The controls come from the roaming data dir; the cache dir and log path are derived
             // per account, and the remote-control timeout bounds the wait.
             const vfs::rclone::EngineControls controls(vfs::rclone::engineControlsDir(settings.engine.roamingDataDir));
             return QJsonValue(monitor->status(controls, accountId, vfs::rclone::engineCacheDir(settings.mount, accountId),
                                               vfs::rclone::engineLogPath(settings.mount, accountId),
                                               settings.mount.remoteControlTimeout));
         }});

    rows.push_back({QStringLiteral("get_transfer_limits"),
                    {},
                    DriverUse::None,
                    [](const CommandContext& context, const CommandArguments&, DriverAccess*) -> CommandResult {
                        const auto limits = vfs::rclone::loadTransferLimits(context.settings->engine.roamingDataDir);
                        if (!limits)
                            return std::unexpected(limits.error());
                        return QJsonValue(vfs::rclone::transferLimitsJson(*limits));
                    }});

    rows.push_back(
        {QStringLiteral("set_transfer_limits"),
         {{upload, Json}, {download, Json}},
         DriverUse::None,
         [=](const CommandContext& context, const CommandArguments& arguments, DriverAccess*) -> CommandResult {
             // Upload is checked first, so when both values are bad only the upload error comes
             // back.
             const auto uploadLimit = vfs::rclone::transferLimitValue(arguments.json(upload), upload);
             if (!uploadLimit)
                 return std::unexpected(uploadLimit.error());
             const auto downloadLimit = vfs::rclone::transferLimitValue(arguments.json(download), download);
             if (!downloadLimit)
                 return std::unexpected(downloadLimit.error());
             const vfs::rclone::TransferLimits limits{*uploadLimit, *downloadLimit};
             const AppSettings& settings = *context.settings;
             // Saving comes before applying, so a failed write stops the command before any engine
             // is told.
             if (auto saved = writeSettingsValues(vfs::rclone::transferLimitsPath(settings.engine.roamingDataDir),
                                                  vfs::rclone::transferLimitsSettings(limits));
                 !saved)
                 return std::unexpected(saved.error());
             // Kept either way: an engine that does not take them now gets them at its next mount.
             if (auto applied =
                     vfs::rclone::applyTransferLimits(settings.engine.roamingDataDir, settings.mount.remoteControlTimeout);
                 !applied)
                 return std::unexpected(applied.error());
             // The reply echoes the limits as checked here, not as read back from the file.
             return QJsonValue(vfs::rclone::transferLimitsJson(limits));
         }});
    return rows;
}

} // namespace halvora::commands
