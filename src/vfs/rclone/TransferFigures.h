#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>

namespace halvora::vfs::rclone {

/// A file being read from the cloud.
struct Download {
    QString name;
    int percentage = 0;
};

/// What moves through one drive now, as its engine reports it.
struct TransferFigures {
    /// Files being uploaded now.
    int uploadFiles = 0;
    /// How much of them is sent, and their whole size.
    qint64 uploadBytes = 0;
    qint64 uploadTotal = 0;
    /// Bytes per second, on average over each upload so far.
    double uploadSpeed = 0;
    /// What is left over that speed; nothing while the speed is 0 or unknown.
    std::optional<qint64> secondsLeft;
    std::vector<Download> downloads;
    /// Files written and waiting for their upload to start.
    int queued = 0;
    /// Files whose upload failed and is tried again.
    int erroredFiles = 0;
    /// The last of them the engine's log names; empty when it names none.
    QString failingFile;
    bool outOfSpace = false;
};

/// The figures from an engine's "core/stats" and "vfs/stats" answers. Everything comes from the
/// transfers in progress ("transferring"), never from the engine's totals, which count its whole life.
/// An entry does not say which way it goes: isUpload tells, from the drive's cache records (a file
/// the cache holds as not uploaded yet is being uploaded; any other is being read).
TransferFigures transferFigures(const QJsonObject& coreStats, const QJsonObject& vfsStats,
                                const std::function<bool(const QString& name)>& isUpload);

/// The figures as transfer_status answers them, with whether they are the last known ones because
/// the engine did not answer in time.
QJsonObject transferStatusJson(const TransferFigures& figures, bool old);

/// The file of the last upload failure in an engine's log text; empty when it has none.
QString lastFailedUpload(const QString& log);

/// The answer for a drive whose engine has no remote control (or no engine): no figures.
QJsonObject transferStatusUnavailable();

} // namespace halvora::vfs::rclone
