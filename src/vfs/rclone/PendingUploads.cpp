#include "vfs/rclone/PendingUploads.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace halvora::rclone {

bool isPendingUpload(const QString& recordPath) {
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The engine keeps one JSON record per cached file; "Dirty" is set until the upload succeeded.
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("Dirty")).toBool();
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
