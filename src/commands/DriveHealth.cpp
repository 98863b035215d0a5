#include "commands/DriveHealth.h"

#include <QJsonObject>

namespace halvora::commands {

namespace {

// The drive as its record names it now: a rename since the mount counts. A drive without a record
// (or whose record cannot be read) keeps the name it was mounted with.
rclone::WatchedDrive asRecorded(const AccountRecords& records, rclone::WatchedDrive drive) {
    const auto record = records.find(drive.accountId);
    if (record && *record) {
        const QString name = (*record)->value(QStringLiteral("customName")).toString();
        drive.customName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    }
    return drive;
}

} // namespace

std::function<rclone::RestartResult(const rclone::WatchedDrive&, const std::function<bool()>&)>
driveRestarter(rclone::DriverLock& lock, AccountRecords records) {
    return [&lock, records](const rclone::WatchedDrive& drive, const std::function<bool()>& stillWanted) {
        const rclone::DriverLock::Guard guard = lock.lock();
        if (!stillWanted())
            return rclone::RestartResult{rclone::RestartResult::Kind::Cancelled, {}};
        const auto restarted = guard->restartDrive(asRecorded(records, drive));
        if (restarted)
            return rclone::RestartResult{rclone::RestartResult::Kind::Live, {}};
        return rclone::RestartResult{rclone::restartKindOf(restarted.error().kind), restarted.error().text};
    };
}

std::function<rclone::RestartResult(const rclone::WatchedDrive&, const std::function<bool()>&)>
driveRemounter(rclone::DriverLock& lock, AccountRecords records) {
    return [&lock, records](const rclone::WatchedDrive& drive, const std::function<bool()>& stillWanted) {
        const rclone::DriverLock::Guard guard = lock.lock();
        if (!stillWanted())
            return rclone::RestartResult{rclone::RestartResult::Kind::Cancelled, {}};
        const auto remounted = guard->remountDrive(asRecorded(records, drive));
        if (!remounted)
            return rclone::RestartResult{rclone::restartKindOf(remounted.error().kind), remounted.error().text};
        return rclone::RestartResult{
            *remounted ? rclone::RestartResult::Kind::Live : rclone::RestartResult::Kind::Cancelled, {}};
    };
}

} // namespace halvora::commands
