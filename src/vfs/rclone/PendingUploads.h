#pragma once

#include <QString>
#include <QStringList>

namespace halvora::vfs::rclone {

/// Files written through a drive that the engine has not uploaded yet. The engine keeps them in its
/// cache folder and sends them a few seconds after they were last closed; those not sent when the
/// engine stops stay in the cache and are sent when the same cache is mounted again.
///
/// @return the engine's records (below cacheDir/vfsMeta) of the files still to be uploaded.
QStringList pendingUploads(const QString& cacheDir);

/// Whether one of those records still marks its file as not uploaded. A record that does not read
/// whole (the engine rewrites records in place) counts as not uploaded.
bool isPendingUpload(const QString& recordPath);

/// What one record says about its file.
struct RecordReading {
    bool pending = false;
    /// The file's size as the record gives it.
    qint64 size = 0;
};

/// Reads one record, as isPendingUpload() does, with the size it gives.
RecordReading readRecord(const QString& recordPath);

/// How much of an account's cache waits to be uploaded.
struct PendingSummary {
    int files = 0;
    /// The sizes the records give, added up.
    qint64 bytes = 0;
};

PendingSummary pendingSummary(const QString& cacheDir);

} // namespace halvora::vfs::rclone
