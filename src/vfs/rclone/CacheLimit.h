#pragma once

#include <chrono>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace halvora::vfs::rclone {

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

/// How big a drive's cache may grow now: the free space of its file system plus what its own cache
/// holds, less the reserve, shared among this drive and those of the other caches that are on the
/// same file system. Every drive on a file system gets its share of the same free space, so their
/// limits add up to no more than what their caches hold plus that space, less the reserve.
CacheLimit sharedCacheLimit(const QString& cacheDir, const QStringList& otherCacheDirs,
                            const CacheLimitSettings& settings);

/// What a folder takes on its disk, all files below it added up. The engine's cache files are sparse:
/// their lengths say nothing of the space they take.
qint64 folderSize(const QString& folder);

/// When anything below a folder was last written: the newest modification time of its files (the
/// engine writes each block it caches, and each record of a file, into the cache folder of the
/// account). Nothing when it holds no file.
std::optional<QDateTime> lastWriteIn(const QString& folder);

/// How a drive whose engine runs with a cache limit above its share is used now.
struct CacheRemountLook {
    /// How long it has been found over its share.
    std::chrono::milliseconds overFor{};
    /// How long ago anything was last written to its cache; nothing: never.
    std::optional<std::chrono::milliseconds> sinceWrite;
    /// Something on it is open, or a process works in it.
    bool inUse = false;
    /// A file on it is open for writing.
    bool writing = false;
};

/// Whether such a drive is to be mounted again now (the engine cannot change the limit while it
/// runs). Never while a file on it is open for writing. Otherwise once nothing was written to its
/// cache for quiet and nothing on it is open; or, written to and used or not, once it has been over
/// its share for wait.
bool cacheRemountDue(const CacheRemountLook& look, std::chrono::milliseconds quiet, std::chrono::milliseconds wait);

} // namespace halvora::vfs::rclone
