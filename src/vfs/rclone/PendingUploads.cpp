#include "vfs/rclone/PendingUploads.h"

#include <thread>

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace halvora::rclone {

namespace {

constexpr int kReadAttempts = 50;
constexpr std::chrono::milliseconds kRetryDelay(10);

} // namespace

bool isPendingUpload(const QString& recordPath) {
    // The engine rewrites a record in place (when a file is closed, for one), so a read can catch it
    // half written: such a read is tried again before the record is taken for what it says.
    for (int attempt = 0;; ++attempt) {
        QFile file(recordPath);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        QJsonParseError error;
        const QJsonDocument record = QJsonDocument::fromJson(file.readAll(), &error);
        // "Dirty" stays set until the upload has succeeded.
        if (error.error == QJsonParseError::NoError)
            return record.object().value(QStringLiteral("Dirty")).toBool();
        if (attempt == kReadAttempts)
            return false;
        std::this_thread::sleep_for(kRetryDelay);
    }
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

} // namespace halvora::rclone
