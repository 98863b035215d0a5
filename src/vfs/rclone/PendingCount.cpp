/*
 * Counts a cache's pending uploads incrementally. summary() reads every record under vfsMeta when
 * this is the first count, after recount(), or when the watch is missing, not watching or has lost
 * changes; otherwise it re-reads only the paths the watch reports. m_pending maps each pending
 * record to its size. PendingCounts keeps one shared counter for each cache folder string, made on
 * first use.
 */
#include "vfs/rclone/PendingCount.h"

#include <algorithm>

#include <QDirIterator>
#include <QFileInfo>

#include "platform/FolderTreeWatch.h"

namespace halvora::vfs::rclone {

PendingCounter::PendingCounter(QString cacheDir, RecordReader reader)
    : m_records(cacheDir + QStringLiteral("/vfsMeta"))
    , m_read(std::move(reader)) {}

PendingCounter::~PendingCounter() = default;

void PendingCounter::recount() {
    m_recount = true;
}

PendingSummary PendingCounter::summary() {
    const std::lock_guard lock(m_mutex);
    // exchange clears the flag here, so a recount() that comes after this point still holds for
    // the next call.
    if (m_recount.exchange(false) || !m_watch || !m_watch->isWatching()) {
        countAll();
    } else {
        const platform::FolderTreeWatch::Changes changes = m_watch->takeChanges();
        if (changes.lost) {
            countAll();
        } else {
            for (const QString& path : changes.paths)
                update(path);
        }
    }
    PendingSummary summary;
    summary.files = int(m_pending.size());
    for (const auto& [record, size] : m_pending)
        summary.bytes += std::max<qint64>(0, size);
    return summary;
}

void PendingCounter::countAll() {
    // The watch starts first, so that a record changed during the count is read again next time.
    // The engine makes the folder at its first mount: until then there is nothing to watch.
    if (!m_watch || !m_watch->isWatching())
        m_watch = std::make_unique<platform::FolderTreeWatch>(m_records);
    else
        m_watch->takeChanges();
    m_pending.clear();
    readTree(m_records);
}

void PendingCounter::readTree(const QString& folder) {
    QDirIterator records(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (records.hasNext())
        update(records.next());
}

void PendingCounter::forget(const QString& path) {
    m_pending.erase(path);
    const QString below = path + u'/';
    // Every key below the folder starts with path plus a slash and sorts right after that prefix,
    // so the loop starts at lower_bound and stops at the first key without it.
    for (auto entry = m_pending.lower_bound(below); entry != m_pending.end() && entry->first.startsWith(below);)
        entry = m_pending.erase(entry);
}

void PendingCounter::update(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) {
        // A folder made or moved in brings its records along.
        forget(path);
        readTree(path);
        return;
    }
    if (!info.exists()) {
        forget(path);
        return;
    }
    const RecordReading reading = m_read(path);
    if (reading.pending)
        m_pending[path] = reading.size;
    else
        m_pending.erase(path);
}

std::shared_ptr<PendingCounter> PendingCounts::counter(const QString& cacheDir) {
    const std::lock_guard lock(m_mutex);
    std::shared_ptr<PendingCounter>& slot = m_counters[cacheDir];
    if (!slot)
        slot = std::make_shared<PendingCounter>(cacheDir);
    return slot;
}

PendingSummary PendingCounts::summary(const QString& cacheDir) {
    return counter(cacheDir)->summary();
}

void PendingCounts::recount(const QString& cacheDir) {
    counter(cacheDir)->recount();
}

} // namespace halvora::vfs::rclone
