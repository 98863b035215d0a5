#pragma once

#include <functional>

#include "commands/AccountRecords.h"
#include "vfs/rclone/DriveWatchdog.h"
#include "vfs/rclone/DriverLock.h"

namespace halvora::commands {

/// How the watchdog brings a drive back: under the engine driver's lock, and only while the drive
/// is still wanted (an unmount or a logout that came first wins). The drive comes back under the
/// custom name its record holds now.
std::function<vfs::rclone::RestartResult(const vfs::rclone::WatchedDrive&, const std::function<bool()>&)>
driveRestarter(vfs::rclone::DriverLock& lock, AccountRecords records = AccountRecords({}));

/// How the watchdog mounts a drive again to give it its share of its cache's disk: under the engine
/// driver's lock, only while the drive is still wanted, and only when that lowers its limit and no
/// file on it is open for writing (otherwise Cancelled: it is looked at again later). The drive comes
/// back under the custom name its record holds now.
std::function<vfs::rclone::RestartResult(const vfs::rclone::WatchedDrive&, const std::function<bool()>&)>
driveRemounter(vfs::rclone::DriverLock& lock, AccountRecords records = AccountRecords({}));

} // namespace halvora::commands
