#pragma once

#include <chrono>
#include <optional>

#include <QString>

namespace halvora::vfs::rclone {

/// Whether an engine's log entry is the one that stalls a writer on a full cache disk: the engine
/// could not save an item's record ("_save failed" with "no space left on device") and then waits
/// for its cache cleaner ("in KickCleaner, ready to kick cleaner"), which may never let it go.
bool isCacheSaveFailure(const QString& entry);
bool isCleanerKick(const QString& entry);

/// Tells a drive whose writer waits for ever on a cache disk that was full from a slow one. The
/// kernel counts the requests waiting on a drive but not how long each has waited, and a slow read
/// keeps that count up as well; so a drive counts as hung only when its engine's log showed the
/// stall, requests still wait, and the cache's disk has had free space again for the grace time.
/// Events and a clock in, a verdict out.
class CacheStall {
public:
    using Clock = std::chrono::steady_clock;

    CacheStall(std::chrono::milliseconds grace, qint64 freeBytesNeeded);

    /// One entry of the engine's log, in order.
    void logEntry(const QString& entry);
    /// Whether the log showed a stall that has not ended.
    bool isStalled() const { return m_stalled; }
    /// One look at the drive: the bytes free on its cache's disk and the requests waiting on it
    /// (nothing where the system does not say).
    /// @return whether the drive is hung.
    bool look(qint64 freeBytes, std::optional<int> waiting, Clock::time_point now);
    /// Forgets everything (a new engine, a new log).
    void reset();

private:
    std::chrono::milliseconds m_grace;
    qint64 m_freeBytesNeeded;
    bool m_saveFailed = false;
    bool m_stalled = false;
    std::optional<Clock::time_point> m_freeSince;
};

} // namespace halvora::vfs::rclone
