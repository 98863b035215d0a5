/*
 * Builds the callbacks that restart or remount a watched drive under the driver lock. Each one
 * takes the lock and returns Cancelled if the drive is no longer wanted. Otherwise it works on the
 * drive as its record now names it and turns the outcome into a RestartResult.
 */
#include "commands/DriveHealth.h"

#include <QJsonObject>

namespace halvora::commands {

namespace {

// The drive as its record names it now: a rename since the mount counts. A drive without a record
// (or whose record cannot be read) keeps the name it was mounted with.
vfs::rclone::WatchedDrive asRecorded(const AccountRecords& records, vfs::rclone::WatchedDrive drive) {
    const auto record = records.find(drive.accountId);
    // The outer check is whether the lookup worked, the inner one whether a record exists. An
    // empty customName clears the name.
    if (record && *record) {
        const QString name = (*record)->value(QStringLiteral("customName")).toString();
        drive.customName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }
    return drive;
}

} // namespace

std::function<vfs::rclone::RestartResult(const vfs::rclone::WatchedDrive&, const std::function<bool()>&)>
driveRestarter(vfs::rclone::DriverLock& lock, AccountRecords records) {
    // The lock is captured by reference, so it must outlive the callback, while records are copied
    // in.
    return [&lock, records](const vfs::rclone::WatchedDrive& drive, const std::function<bool()>& stillWanted) {
        const vfs::rclone::DriverLock::Guard guard = lock.lock();
        // This is checked only once the lock is held, because the wait may outlast the reason for
        // the restart.
        if (!stillWanted())
            return vfs::rclone::RestartResult{vfs::rclone::RestartResult::Kind::Cancelled, {}};
        const auto restarted = guard->restartDrive(asRecorded(records, drive));
        if (restarted)
            return vfs::rclone::RestartResult{vfs::rclone::RestartResult::Kind::Live, {}};
        return vfs::rclone::RestartResult{vfs::rclone::restartKindOf(restarted.error().kind), restarted.error().text};
    };
}

std::function<vfs::rclone::RestartResult(const vfs::rclone::WatchedDrive&, const std::function<bool()>&)>
driveRemounter(vfs::rclone::DriverLock& lock, AccountRecords records) {
    return [&lock, records](const vfs::rclone::WatchedDrive& drive, const std::function<bool()>& stillWanted) {
        const vfs::rclone::DriverLock::Guard guard = lock.lock();
        if (!stillWanted())
            return vfs::rclone::RestartResult{vfs::rclone::RestartResult::Kind::Cancelled, {}};
        const auto remounted = guard->remountDrive(asRecorded(records, drive));
        if (!remounted)
            return vfs::rclone::RestartResult{vfs::rclone::restartKindOf(remounted.error().kind), remounted.error().text};
        // A remount that succeeds with false is reported as Cancelled rather than Live.
        return vfs::rclone::RestartResult{
            *remounted ? vfs::rclone::RestartResult::Kind::Live : vfs::rclone::RestartResult::Kind::Cancelled, {}};
    };
}

} // namespace halvora::commands
