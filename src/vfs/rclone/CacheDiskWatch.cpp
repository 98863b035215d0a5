/*
 * Holds one drive's state between periodic checks. mounted() starts it over for each new engine,
 * newlyShort() reports low space once per shortage, and overShare()/withinShare() time how long
 * the cache limit has stayed above its share.
 */
#include "vfs/rclone/CacheDiskWatch.h"

namespace halvora::vfs::rclone {

void CacheDiskWatch::mounted(const QString& cacheDir, const CacheLimitSettings& limits) {
    m_cacheDir = cacheDir;
    m_limits = limits;
    // A new engine may warn about low space again, even if the last shortage never ended.
    m_shortSaid = false;
}

std::optional<qint64> CacheDiskWatch::newlyShort() {
    if (m_cacheDir.isEmpty())
        return std::nullopt;
    const CacheSpace space = cacheSpaceOf(m_cacheDir);
    // An unknown disk size (total 0) counts as enough space, and so does a disk at or above the
    // reserve. Both re-arm the warning.
    if (space.totalBytes <= 0 || space.freeBytes >= cacheReserve(space.totalBytes, m_limits)) {
        m_shortSaid = false;
        return std::nullopt;
    }
    if (m_shortSaid)
        return std::nullopt;
    m_shortSaid = true;
    // Bytes to whole MiB, rounded down: 1.5 GiB free gives 1536.
    return space.freeBytes >> 20;
}

std::chrono::milliseconds CacheDiskWatch::overShare(Clock::time_point now) {
    // The first call after withinShare() starts the clock here and returns 0 ms.
    if (!m_overShareSince)
        m_overShareSince = now;
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - *m_overShareSince);
}

} // namespace halvora::vfs::rclone
