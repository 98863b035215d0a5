#pragma once

#include <functional>

#include "vfs/rclone/DriverLock.h"
#include "vfs/rclone/DriveWatchdog.h"

namespace halvora::commands {

/// How the watchdog brings a drive back: under the engine driver's lock, and only while the drive
/// is still wanted (an unmount or a logout that came first wins).
std::function<rclone::RestartResult(const rclone::WatchedDrive&, const std::function<bool()>&)>
driveRestarter(rclone::DriverLock& lock);

} // namespace halvora::commands
