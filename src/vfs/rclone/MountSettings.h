#pragma once

// How the engine driver mounts drives, and where a drive's engine keeps its log and its cache. Mounting
// and unmounting themselves are RcloneManager::mount() and RcloneManager::unmount()
// (RcloneManagerMount.cpp).

#include <chrono>

#include <QString>

#include "platform/MountPoints.h"
#include "vfs/rclone/CacheLimit.h"

namespace halvora::vfs::rclone {

/// How drives are mounted and unmounted. Defaults are the product's values; tests shorten them.
struct MountSettings {
    /// The folder below which each drive letter gets its mount point folder.
    QString mountRoot;
    /// The folder of the per-account engine log files.
    QString logDir;
    /// The folder of the engine's per-account caches. Files written through a drive wait there until
    /// they are uploaded, across runs of the application, so it must stay the same from run to run.
    /// Empty: the folder "engine-cache" beside logDir.
    QString cacheDir{};
    /// How long a mount may take to become usable before a still-running engine counts as mounted.
    std::chrono::milliseconds readyTimeout{30000};
    /// How long an unmount waits for the drive to go before stopping the engine harder.
    std::chrono::milliseconds unmountTimeout{2000};
    /// How long an unmount lets the engine upload what was written through the drive before taking
    /// the drive down; what is left then is uploaded at the account's next mount.
    std::chrono::milliseconds uploadTimeout{60000};
    /// How long a look at a mount point may take before its drive counts as hung.
    std::chrono::milliseconds probeTimeout{platform::kMountProbeTimeout};
    /// How big each drive's cache may grow, from the free space of its disk.
    CacheLimitSettings cacheLimit{};
    /// How long one call of an engine's remote control may take as a whole.
    std::chrono::milliseconds remoteControlTimeout{2000};
    /// How long a mounted drive's engine may take to say where its remote control serves; one that
    /// does not say shows no progress. The engine says it before it mounts, so this is a margin.
    std::chrono::milliseconds remoteControlPortWait{1000};
};

/// An account id as one file name: nothing in it can reach another folder.
QString accountFileName(const QString& accountId);

/// The engine's log file of an account's drive, rewritten at each mount.
QString engineLogPath(const MountSettings& settings, const QString& accountId);

/// The folder that holds the engine's cache folders of all accounts.
QString engineCacheBase(const MountSettings& settings);

/// The engine's cache folder of an account, below engineCacheBase(): what was written through its
/// drive and is not uploaded yet waits there.
QString engineCacheDir(const MountSettings& settings, const QString& accountId);

} // namespace halvora::vfs::rclone
