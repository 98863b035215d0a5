#pragma once

#include <chrono>
#include <optional>

#include <QString>

#include "platform/MountPoints.h"
#include "platform/MountProcess.h"
#include "vfs/DriveLetter.h"
#include "vfs/rclone/CacheLimit.h"

namespace halvora::vfs::rclone {

/// A drive whose engine this application runs, as the watchdog needs it to bring the drive back.
struct WatchedDrive {
    QString accountId;
    vfs::DriveLetter letter;
    std::optional<QString> customName;
    platform::ProcessIdentity engine;
    /// The mount point folder ("G:" on Windows).
    QString mountPoint;
    /// The engine's error log.
    QString logPath;
    /// The engine's cache of the account, where files wait to be uploaded.
    QString cacheDir{};
    /// The most the engine may keep in that cache, as it was started with; 0: not known (an engine
    /// started by an earlier run of the application).
    qint64 cacheLimit = 0;
    /// How long one look at its mount point may take, as the engine driver looks.
    std::chrono::milliseconds probeTimeout{platform::kMountProbeTimeout};
    /// How its cache's limit follows the free space of its disk, as the engine driver sizes it.
    CacheLimitSettings cacheLimits{};
};

/// Told by the engine driver, under its lock, when a drive comes up and when the user takes one
/// down. Calls come from any thread and must return at once.
class MountObserver {
public:
    virtual ~MountObserver() = default;
    /// The drive is mounted and answers, by this engine.
    virtual void mounted(const WatchedDrive& drive) = 0;
    /// The drive is about to be taken down: nothing of its engine's end may bring it back.
    /// byUser: an unmount or a logout (the drive is then stopped), not a mount that replaces it.
    virtual void released(const QString& accountId, bool byUser) = 0;
};

} // namespace halvora::vfs::rclone
