#pragma once

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace halvora::main {

/// What the uploads of all drives together come to: how many files (those queued included) and how
/// far the ones that move are, in percent of their bytes.
struct UploadProgress {
    int files = 0;
    int percent = 0;

    bool operator==(const UploadProgress&) const = default;
};

/// Sums the drives' transfer_status answers; nothing when no upload moves (files that only wait are
/// the pending count's).
std::optional<UploadProgress> uploadProgress(const QList<QJsonObject>& statuses);

/// The tray's tooltip: the uploads while they move ("Halvora — uploading 3 files (37 %)"), else the
/// number of files waiting to be uploaded, else "Halvora".
QString trayToolTip(int pendingFiles, std::optional<UploadProgress> uploads);

/// A size in bytes as the transfer lines say it, in powers of 1000: "512 B", "2.5 MB", "45 MB".
QString transferSize(double bytes);

/// The time left as the transfer lines say it, rounded to what a person plans by: "35 s", "3 min",
/// "1 h 20 min", "12 h".
QString timeLeftText(double seconds);

/// What moves through a drive, in the words of the drive's card, from a transfer_status answer: the
/// uploads ("Uploading 3 files: 45 MB of 120 MB, 2.1 MB/s, about 35 s left"), the reads from the cloud
/// ("Downloading report.pdf: 40 %") and the uploads that keep failing; nothing when nothing moves
/// or fails. Old figures say so at their end.
QStringList transferLines(const QJsonObject& status);

} // namespace halvora::main
