#include "commands/DriveHealth.h"

namespace halvora::commands {

std::function<rclone::RestartResult(const rclone::WatchedDrive&, const std::function<bool()>&)>
driveRestarter(rclone::DriverLock& lock) {
    return [&lock](const rclone::WatchedDrive& drive, const std::function<bool()>& stillWanted) {
        const rclone::DriverLock::Guard guard = lock.lock();
        if (!stillWanted())
            return rclone::RestartResult{rclone::RestartResult::Kind::Cancelled, {}};
        const auto restarted = guard->restartDrive(drive);
        if (restarted)
            return rclone::RestartResult{rclone::RestartResult::Kind::Live, {}};
        return rclone::RestartResult{rclone::restartKindOf(restarted.error()), restarted.error()};
    };
}

std::function<rclone::RestartResult(const rclone::WatchedDrive&, const std::function<bool()>&)>
driveRemounter(rclone::DriverLock& lock) {
    return [&lock](const rclone::WatchedDrive& drive, const std::function<bool()>& stillWanted) {
        const rclone::DriverLock::Guard guard = lock.lock();
        if (!stillWanted())
            return rclone::RestartResult{rclone::RestartResult::Kind::Cancelled, {}};
        const auto remounted = guard->remountDrive(drive);
        if (!remounted)
            return rclone::RestartResult{rclone::restartKindOf(remounted.error()), remounted.error()};
        return rclone::RestartResult{
            *remounted ? rclone::RestartResult::Kind::Live : rclone::RestartResult::Kind::Cancelled, {}};
    };
}

} // namespace halvora::commands
