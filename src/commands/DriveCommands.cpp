#include "commands/DriveCommands.h"

#include "commands/MountToast.h"
#include "platform/MountPoints.h"
#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/MountArguments.h"

namespace halvora::commands {

std::expected<QString, QString> mountDrive(const CommandContext& context, DriverAccess& driver,
                                           const QString& accountId, const QString& letter,
                                           const std::optional<QString>& customName) {
    // Refused before anything is written or started: the letter becomes part of a path.
    if (!rclone::isDriveLetter(letter))
        return std::unexpected(rclone::invalidDriveLetterText(letter));
    // Held across the mount and the notification.
    DriverLock::Guard guard = driver.lock();
    if (auto mounted = guard->mount(accountId, letter, customName); !mounted)
        return std::unexpected(mounted.error());
    showMountToast(context.settings->resourceDir, accountId, letter);
    return accountId + QStringLiteral(" mounted successfully on ") + letter + u':';
}

QString unmountDrive(const CommandContext&, DriverAccess& driver, const QString& accountId) {
    DriverLock::Guard guard = driver.lock();
    guard->unmount(accountId);
    return accountId + QStringLiteral(" unmounted successfully");
}

bool checkMount(const CommandContext& context, const QString& letter, const std::optional<QString>& accountId) {
    if (!rclone::isDriveLetter(letter))
        return false;
    const QString mountPoint = platform::mountPointFor(context.settings->mountRoot, letter);
    const platform::MountStatus status = platform::mountStatus(mountPoint);
    if (accountId)
        return platform::isLiveMountOf(status, rclone::driveSource(*accountId));
    return status.state == platform::MountState::Live;
}

} // namespace halvora::commands
