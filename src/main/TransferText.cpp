#include "TransferText.h"

#include <algorithm>
#include <cmath>

#include <QJsonArray>

namespace halvora::main {

namespace {

QString count(int n, const QString& one, const QString& many) {
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

} // namespace

std::optional<UploadProgress> uploadProgress(const QList<QJsonObject>& statuses) {
    int moving = 0;
    int queued = 0;
    double bytes = 0;
    double total = 0;
    for (const QJsonObject& status : statuses) {
        const QJsonObject uploads = status.value(QStringLiteral("uploads")).toObject();
        const int files = uploads.value(QStringLiteral("files")).toInt();
        if (files <= 0)
            continue;
        moving += files;
        queued += std::max(0, status.value(QStringLiteral("queued")).toInt());
        bytes += uploads.value(QStringLiteral("bytes")).toDouble();
        total += uploads.value(QStringLiteral("total")).toDouble();
    }
    if (moving == 0)
        return std::nullopt;
    // Never 100 % while anything still moves.
    const int percent = total > 0 ? int(std::clamp(std::floor(bytes * 100 / total), 0.0, 99.0)) : 0;
    return UploadProgress{moving + queued, percent};
}

QString trayToolTip(int pendingFiles, std::optional<UploadProgress> uploads) {
    if (uploads && uploads->files > 0)
        return QStringLiteral("Halvora \u2014 uploading %1 (%2 %)")
            .arg(count(uploads->files, QStringLiteral("file"), QStringLiteral("files")))
            .arg(uploads->percent);
    if (pendingFiles <= 0)
        return QStringLiteral("Halvora");
    if (pendingFiles == 1)
        return QStringLiteral("Halvora \u2014 1 file waiting to upload");
    return QStringLiteral("Halvora \u2014 %1 files waiting to upload").arg(pendingFiles);
}

QString transferSize(double bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double value = std::max(0.0, bytes);
    int unit = 0;
    while (value >= 1000 && unit < 4) {
        value /= 1000;
        ++unit;
    }
    // One decimal while it says something ("2.5 MB"), whole numbers above ("45 MB").
    const QString shown = unit == 0 || std::round(value * 10) / 10 >= 10 ? QString::number(std::round(value))
                                                                         : QString::number(value, 'f', 1);
    return shown + u' ' + QLatin1String(units[unit]);
}

QString timeLeftText(double seconds) {
    const qint64 s = std::max<qint64>(1, qint64(std::ceil(seconds)));
    if (s < 60) {
        // Up to the next 5 s: a countdown that jumps each second says nothing more.
        const qint64 rounded = std::max<qint64>(5, (s + 4) / 5 * 5);
        if (rounded < 60)
            return QStringLiteral("%1 s").arg(rounded);
    }
    if (s < 3600 - 30)
        return QStringLiteral("%1 min").arg(std::max<qint64>(1, (s + 30) / 60));
    // Hours and tens of minutes; whole hours from 10 hours on.
    if (s >= 10 * 3600 - 1800)
        return QStringLiteral("%1 h").arg((s + 1800) / 3600);
    const qint64 tens = (s + 300) / 600;
    const qint64 hours = tens / 6;
    const qint64 minutes = tens % 6 * 10;
    return minutes == 0 ? QStringLiteral("%1 h").arg(hours) : QStringLiteral("%1 h %2 min").arg(hours).arg(minutes);
}

QStringList transferLines(const QJsonObject& status) {
    QStringList lines;
    if (!status.value(QStringLiteral("available")).toBool())
        return lines;
    const QJsonObject uploads = status.value(QStringLiteral("uploads")).toObject();
    const int moving = uploads.value(QStringLiteral("files")).toInt();
    if (moving > 0) {
        // Files that wait for their turn are uploads too.
        const int files = moving + std::max(0, status.value(QStringLiteral("queued")).toInt());
        QString line = QStringLiteral("Uploading %1: %2 of %3")
                           .arg(count(files, QStringLiteral("file"), QStringLiteral("files")),
                                transferSize(uploads.value(QStringLiteral("bytes")).toDouble()),
                                transferSize(uploads.value(QStringLiteral("total")).toDouble()));
        const double speed = uploads.value(QStringLiteral("speed")).toDouble();
        if (speed > 0) {
            line += QStringLiteral(", %1/s").arg(transferSize(speed));
            const QJsonValue left = uploads.value(QStringLiteral("secondsLeft"));
            if (left.isDouble())
                line += QStringLiteral(", about %1 left").arg(timeLeftText(left.toDouble()));
        }
        lines << line;
    }
    const QJsonArray downloads = status.value(QStringLiteral("downloads")).toArray();
    if (downloads.size() == 1) {
        const QJsonObject download = downloads.first().toObject();
        lines << QStringLiteral("Downloading %1: %2 %")
                     .arg(download.value(QStringLiteral("name")).toString())
                     .arg(download.value(QStringLiteral("percentage")).toInt());
    } else if (downloads.size() > 1) {
        int sum = 0;
        for (const QJsonValue& download : downloads)
            sum += download.toObject().value(QStringLiteral("percentage")).toInt();
        lines << QStringLiteral("Downloading %1 files: %2 %").arg(downloads.size()).arg(sum / int(downloads.size()));
    }
    const int failing = status.value(QStringLiteral("erroredFiles")).toInt();
    if (failing > 0) {
        const QString file = status.value(QStringLiteral("failingFile")).toString();
        QString line = failing == 1 ? QStringLiteral("1 upload keeps failing")
                                    : QStringLiteral("%1 uploads keep failing").arg(failing);
        if (!file.isEmpty())
            line += failing == 1 ? QStringLiteral(": %1").arg(file) : QStringLiteral(", among them %1").arg(file);
        lines << line + QStringLiteral(". Halvora keeps trying; check the connection and the space left in the cloud.");
    }
    if (!lines.isEmpty() && status.value(QStringLiteral("old")).toBool())
        lines << QStringLiteral("Not updated: the drive does not answer.");
    return lines;
}

} // namespace halvora::main
