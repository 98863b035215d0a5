#pragma once

#include <functional>

#include "commands/DriverLock.h"
#include "vfs/rclone/DriveWatchdog.h"

namespace halvora::commands {

/// How the watchdog brings a drive back: under the engine driver's lock, and only while the drive
/// is still wanted (an unmount or a logout that came first wins).
std::function<rclone::RestartResult(const rclone::WatchedDrive&, const std::function<bool()>&)>
driveRestarter(DriverLock& lock);

} // namespace halvora::commands
