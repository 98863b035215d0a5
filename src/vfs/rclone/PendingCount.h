#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <QString>

#include "vfs/rclone/PendingUploads.h"

namespace halvora::platform {
class FolderTreeWatch;
} // namespace halvora::platform

namespace halvora::vfs::rclone {

/// The count of one cache's files still to be uploaded, kept up to date from the changes of its
/// records: the whole cache is read once, and after that only the records that changed. Where the
/// system cannot report the changes (or lost some), the whole cache is read again. Any thread may
/// ask; one count runs at a time, and who asks meanwhile waits for it.
class PendingCounter {
public:
    using RecordReader = std::function<RecordReading(const QString& recordPath)>;

    explicit PendingCounter(QString cacheDir, RecordReader reader = &readRecord);
    ~PendingCounter();
    PendingCounter(const PendingCounter&) = delete;
    PendingCounter& operator=(const PendingCounter&) = delete;

    /// The count as of now.
    PendingSummary summary();
    /// The next summary() reads the whole cache again (an engine started on it, say). Never waits.
    void recount();

private:
    void countAll();
    void update(const QString& path);
    void forget(const QString& path);
    void readTree(const QString& folder);

    const QString m_records;
    const RecordReader m_read;
    std::mutex m_mutex;
    std::unique_ptr<platform::FolderTreeWatch> m_watch;
    std::atomic<bool> m_recount = true;
    // The records that say their file is still to be uploaded, with the size they give.
    std::map<QString, qint64> m_pending;
};

/// The counters of every cache asked about, shared by all who ask.
class PendingCounts {
public:
    PendingCounts() = default;
    PendingCounts(const PendingCounts&) = delete;
    PendingCounts& operator=(const PendingCounts&) = delete;

    PendingSummary summary(const QString& cacheDir);
    void recount(const QString& cacheDir);

private:
    std::shared_ptr<PendingCounter> counter(const QString& cacheDir);

    std::mutex m_mutex;
    std::map<QString, std::shared_ptr<PendingCounter>> m_counters;
};

} // namespace halvora::vfs::rclone
