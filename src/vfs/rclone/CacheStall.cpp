#include "vfs/rclone/CacheStall.h"

namespace halvora::vfs::rclone {

bool isCacheSaveFailure(const QString& entry) {
    return entry.contains(QStringLiteral("_save failed")) && entry.contains(QStringLiteral("no space left on device"));
}

bool isCleanerKick(const QString& entry) {
    return entry.contains(QStringLiteral("in KickCleaner, ready to kick cleaner"));
}

CacheStall::CacheStall(std::chrono::milliseconds grace, qint64 freeBytesNeeded)
    : m_grace(grace)
    , m_freeBytesNeeded(freeBytesNeeded) {}

void CacheStall::logEntry(const QString& entry) {
    if (isCacheSaveFailure(entry))
        m_saveFailed = true;
    else if (m_saveFailed && isCleanerKick(entry))
        m_stalled = true;
}

bool CacheStall::look(qint64 freeBytes, std::optional<int> waiting, Clock::time_point now) {
    if (!m_stalled)
        return false;
    // Nobody waits any more: whatever was held has gone on.
    if (waiting && *waiting == 0) {
        reset();
        return false;
    }
    // While the disk is full the engine cannot go on, and a restart would find it as full.
    if (freeBytes < m_freeBytesNeeded) {
        m_freeSince.reset();
        return false;
    }
    if (!m_freeSince)
        m_freeSince = now;
    return now - *m_freeSince >= m_grace;
}

void CacheStall::reset() {
    m_saveFailed = false;
    m_stalled = false;
    m_freeSince.reset();
}

} // namespace halvora::vfs::rclone
