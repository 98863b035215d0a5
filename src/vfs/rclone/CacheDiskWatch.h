#pragma once

#include <chrono>
#include <optional>

#include <QString>

#include "vfs/rclone/CacheLimit.h"

namespace halvora::vfs::rclone {

/// Watches the disk of one drive's cache: whether it is short of the space kept free, and how long
/// the drive's cache limit has been above its share of the disk.
class CacheDiskWatch {
public:
    using Clock = std::chrono::steady_clock;

    /// A new engine of the drive, with its cache there and the limits it was mounted with.
    void mounted(const QString& cacheDir, const CacheLimitSettings& limits);
    /// Looks at the disk's free space: the MiB free when it has just become less than the space kept
    /// free; nothing again until the disk has had enough once more. Nothing for a drive without a cache.
    std::optional<qint64> newlyShort();
    /// The cache limit is found above the drive's share at now: how long it has been.
    std::chrono::milliseconds overShare(Clock::time_point now);
    /// The cache limit is within the drive's share (again).
    void withinShare() { m_overShareSince.reset(); }

private:
    QString m_cacheDir;
    CacheLimitSettings m_limits;
    // The disk was found short of space, and the user told.
    bool m_shortSaid = false;
    std::optional<Clock::time_point> m_overShareSince;
};

} // namespace halvora::vfs::rclone
