#pragma once

#include <QString>

namespace halvora::rclone {

/// How big the engine's cache of a drive may grow. Defaults are the product's; tests shrink them.
struct CacheLimitSettings {
    /// Kept free on the cache's file system: the larger of this and reserveShare of its size.
    qint64 minimumReserve = qint64(2) << 30;
    double reserveShare = 0.05;
    /// Never less than this: below it the engine could not hold the files being written.
    qint64 floor = qint64(64) << 20;
    qint64 cap = qint64(20) << 30;
};

/// The space the caches' file system has now.
struct CacheSpace {
    qint64 freeBytes = 0;
    qint64 totalBytes = 0;
    /// What this account's cache holds already (it is the engine's to reuse).
    qint64 accountCacheBytes = 0;
    /// The drives with caches on the file system, this one included.
    int drives = 1;
};

struct CacheLimit {
    qint64 bytes = 0;
    /// Below the floor: the disk is nearly full.
    bool lowSpace = false;
};

/// The space kept free on a file system of this size.
qint64 cacheReserve(qint64 totalBytes, const CacheLimitSettings& settings);

/// The free space plus the account's cache, less the reserve, shared among the drives and capped;
/// at least the floor, with lowSpace set when it had to be raised to it.
CacheLimit cacheLimit(const CacheSpace& space, const CacheLimitSettings& settings);

/// The engine's value for a limit: whole MiB ("20G" at the product's cap).
QString cacheSizeValue(qint64 bytes);

/// The space of the file system that holds the folder (or the nearest folder above it that exists).
CacheSpace cacheSpaceOf(const QString& cacheDir);

/// What a folder holds, all files below it added up.
qint64 folderSize(const QString& folder);

} // namespace halvora::rclone
