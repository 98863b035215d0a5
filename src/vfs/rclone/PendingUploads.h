#pragma once

#include <QString>
#include <QStringList>

namespace halvora::rclone {

/// Files written through a drive that the engine has not uploaded yet. The engine keeps them in its
/// cache folder and sends them a few seconds after they were last closed; those not sent when the
/// engine stops stay in the cache and are sent when the same cache is mounted again.
///
/// @return the engine's records (below cacheDir/vfsMeta) of the files still to be uploaded.
QStringList pendingUploads(const QString& cacheDir);

/// Whether one of those records still marks its file as not uploaded.
bool isPendingUpload(const QString& recordPath);

} // namespace halvora::rclone
