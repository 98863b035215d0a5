#include "vfs/rclone/PendingUploads.h"

#include <algorithm>
#include <thread>

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace halvora::vfs::rclone {

namespace {

constexpr int kReadAttempts = 20;
constexpr std::chrono::milliseconds kRetryDelay(10);

} // namespace

RecordReading readRecord(const QString& recordPath) {
    // The engine rewrites a record in place (when a file is closed, for one), so a read can catch it
    // half written: such a read is tried again before the record is taken for what it says.
    for (int attempt = 0;; ++attempt) {
        QFile file(recordPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QJsonParseError error;
        const QJsonDocument record = QJsonDocument::fromJson(file.readAll(), &error);
        // "Dirty" stays set until the upload has succeeded.
        if (error.error == QJsonParseError::NoError) {
            const QJsonObject object = record.object();
            return {object.value(QStringLiteral("Dirty")).toBool(),
                    qint64(object.value(QStringLiteral("Size")).toDouble())};
        }
        // A record that never reads whole says nothing about its upload: taken for done, a file that
        // is not in the cloud yet could be thrown away.
        if (attempt == kReadAttempts)
            return {true, 0};
        std::this_thread::sleep_for(kRetryDelay);
    }
}

bool isPendingUpload(const QString& recordPath) {
    return readRecord(recordPath).pending;
}

PendingSummary pendingSummary(const QString& cacheDir) {
    PendingSummary summary;
    QDirIterator records(cacheDir + QStringLiteral("/vfsMeta"), QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (records.hasNext()) {
        const RecordReading reading = readRecord(records.next());
        if (!reading.pending)
            continue;
        ++summary.files;
        summary.bytes += std::max<qint64>(0, reading.size);
    }
    return summary;
}

QStringList pendingUploads(const QString& cacheDir) {
    QStringList pending;
    QDirIterator records(cacheDir + QStringLiteral("/vfsMeta"), QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories);
    while (records.hasNext()) {
        const QString record = records.next();
        if (isPendingUpload(record))
            pending << record;
    }
    return pending;
}

} // namespace halvora::vfs::rclone
