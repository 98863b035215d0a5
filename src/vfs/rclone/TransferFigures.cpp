/*
 * Turns one engine's "core/stats" and "vfs/stats" answers into a drive's transfer figures, and
 * those figures into the JSON that transfer_status answers. transferFigures sorts each entry of
 * "transferring" with the isUpload callback: uploads add to the file count, bytes, sizes and
 * speed, and any other entry becomes a download. The queue, error count and full-disk flag come
 * from the "diskCache" object. transferFigures never fills failingFile; lastFailedUpload reads a
 * file name for it from the engine's log.
 */
#include "vfs/rclone/TransferFigures.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>

#include "vfs/rclone/EngineErrors.h"

namespace halvora::vfs::rclone {

namespace {

qint64 wholeNumber(const QJsonValue& value) {
    const double number = value.toDouble();
    return std::isfinite(number) && number > 0 ? qint64(number) : 0;
}

} // namespace

TransferFigures transferFigures(const QJsonObject& coreStats, const QJsonObject& vfsStats,
                                const std::function<bool(const QString& name)>& isUpload) {
    TransferFigures figures;
    for (const QJsonValue& value : coreStats.value(QStringLiteral("transferring")).toArray()) {
        const QJsonObject entry = value.toObject();
        const QString name = entry.value(QStringLiteral("name")).toString();
        if (isUpload(name)) {
            ++figures.uploadFiles;
            const qint64 size = wholeNumber(entry.value(QStringLiteral("size")));
            // Sent bytes are capped at the size, so uploadBytes never passes uploadTotal and the
            // amount left is never negative. Bytes 120 of size 100 count as 100, and an entry with
            // no size counts 0.
            figures.uploadBytes += std::min(wholeNumber(entry.value(QStringLiteral("bytes"))), size);
            figures.uploadTotal += size;
            // The average speeds of uploads running side by side add up to one speed for the
            // drive.
            const double speed = entry.value(QStringLiteral("speedAvg")).toDouble();
            if (std::isfinite(speed) && speed > 0)
                figures.uploadSpeed += speed;
        } else {
            // wholeNumber already gives at least 0, so the clamp only caps the percentage at 100.
            figures.downloads.push_back(
                {name, int(std::clamp<qint64>(wholeNumber(entry.value(QStringLiteral("percentage"))), 0, 100))});
        }
    }
    // Rounded up, so that any bytes left give at least one second. For example, 5000000 bytes left
    // at 2000000 bytes per second is 2.5, which gives 3.
    if (figures.uploadSpeed > 0)
        figures.secondsLeft =
            qint64(std::ceil(double(figures.uploadTotal - figures.uploadBytes) / figures.uploadSpeed));
    // A missing "diskCache" reads as an empty object, giving 0, 0 and false.
    const QJsonObject cache = vfsStats.value(QStringLiteral("diskCache")).toObject();
    figures.queued = int(wholeNumber(cache.value(QStringLiteral("uploadsQueued"))));
    figures.erroredFiles = int(wholeNumber(cache.value(QStringLiteral("erroredFiles"))));
    figures.outOfSpace = cache.value(QStringLiteral("outOfSpace")).toBool();
    return figures;
}

QJsonObject transferStatusJson(const TransferFigures& figures, bool old) {
    QJsonArray downloads;
    for (const Download& download : figures.downloads)
        downloads.append(
            QJsonObject{{QStringLiteral("name"), download.name}, {QStringLiteral("percentage"), download.percentage}});
    // Byte counts go out as doubles, since JSON holds numbers as doubles. secondsLeft is null
    // while no speed is known.
    return {
        {QStringLiteral("available"), true},
        {QStringLiteral("old"), old},
        {QStringLiteral("uploads"),
         QJsonObject{
             {QStringLiteral("files"), figures.uploadFiles},
             {QStringLiteral("bytes"), double(figures.uploadBytes)},
             {QStringLiteral("total"), double(figures.uploadTotal)},
             {QStringLiteral("speed"), figures.uploadSpeed},
             {QStringLiteral("secondsLeft"),
              figures.secondsLeft ? QJsonValue(double(*figures.secondsLeft)) : QJsonValue(QJsonValue::Null)},
         }},
        {QStringLiteral("downloads"), downloads},
        {QStringLiteral("queued"), figures.queued},
        {QStringLiteral("erroredFiles"), figures.erroredFiles},
        {QStringLiteral("failingFile"), figures.failingFile},
        {QStringLiteral("outOfSpace"), figures.outOfSpace},
    };
}

// Walks the log's entries from the newest back and returns the file of the first notice that is
// not about a full disk.
QString lastFailedUpload(const QString& log) {
    const QStringList entries = engineLogEntries(log);
    for (auto entry = entries.crbegin(); entry != entries.crend(); ++entry) {
        if (const std::optional<LogNotice> notice = logNotice(*entry); notice && !notice->fullDisk)
            return notice->file;
    }
    return {};
}

// "old" is false here, because there are no last known figures.
QJsonObject transferStatusUnavailable() {
    return {{QStringLiteral("available"), false}, {QStringLiteral("old"), false}};
}

} // namespace halvora::vfs::rclone
