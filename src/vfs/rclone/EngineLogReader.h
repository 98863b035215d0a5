#pragma once

#include <chrono>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "vfs/rclone/EngineErrors.h"

namespace halvora::vfs::rclone {

/// Reads the log of one watched drive's engine as it grows, and what its end says.
class EngineLogReader {
public:
    /// unauthorizedLimit "401" answers of the provider within unauthorizedWindow mean the sign-in is gone.
    EngineLogReader(int unauthorizedLimit, std::chrono::milliseconds unauthorizedWindow);

    /// Reads the log of a new engine from its start (the log is rewritten at each mount).
    void restart(const QString& logPath);
    /// The entries the engine added since the last read, of whole lines only (the rest is read next
    /// time); of a long addition only its end.
    QStringList newEntries();
    /// Whether an entry says the sign-in is gone, or is the "401" answer that makes too many.
    bool refusesSignIn(const QString& entry, const QDateTime& readAt);
    /// What the end of the log says about why the engine ended.
    EngineProblem endProblem() const;

private:
    QString m_logPath;
    // How much of the log has been read.
    qint64 m_read = 0;
    UnauthorizedCounter m_unauthorized;
};

} // namespace halvora::vfs::rclone
