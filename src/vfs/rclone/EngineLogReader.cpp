/*
 * Reads a drive engine's log as it grows and judges the log's end once the engine stops. restart
 * sets a new log and the read offset to zero; each newEntries call reads from the offset to the
 * last complete line and moves the offset there. refusesSignIn combines an entry's own text with
 * the "401" counter, and endProblem judges the last 64 KiB.
 */
#include "vfs/rclone/EngineLogReader.h"

#include <algorithm>

#include <QFile>

#include "vfs/rclone/MountArguments.h"

namespace halvora::vfs::rclone {

namespace {

// The end of an engine's log says why it ended; more is never needed.
constexpr qint64 kLogTail = 64 * 1024;

} // namespace

EngineLogReader::EngineLogReader(int unauthorizedLimit, std::chrono::milliseconds unauthorizedWindow)
    : m_unauthorized(unauthorizedLimit, unauthorizedWindow) {}

void EngineLogReader::restart(const QString& logPath) {
    m_logPath = logPath;
    m_read = 0;
}

QStringList EngineLogReader::newEntries() {
    QFile log(m_logPath);
    const qint64 size = log.size();
    if (size == m_read)
        return {};
    // A log smaller than what was read has been started over, so it is read from its start.
    if (size < m_read)
        m_read = 0;
    if (!log.open(QIODevice::ReadOnly) || !log.seek(std::max(m_read, size - kLogTail)))
        return {};
    const QByteArray added = log.read(size - log.pos());
    const qsizetype end = added.lastIndexOf('\n');
    if (end < 0)
        return {};
    // The offset is set just after the last line feed: with 100 bytes read, a 150-byte log and its
    // last line feed at offset 39 of the 50 added bytes, it becomes 140.
    m_read = log.pos() - (added.size() - end - 1);
    return engineLogEntries(QString::fromUtf8(added.left(end)));
}

bool EngineLogReader::refusesSignIn(const QString& entry, const QDateTime& readAt) {
    // An entry that already says the sign-in is gone is not counted as a "401" answer.
    return classifyEngineText(entry) == EngineProblem::NeedsSignIn || m_unauthorized.add(entry, readAt);
}

EngineProblem EngineLogReader::endProblem() const {
    return classifyEngineLog(QString::fromUtf8(engineLogTail(m_logPath, kLogTail)));
}

} // namespace halvora::vfs::rclone
