#include "vfs/rclone/MountSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace halvora::vfs::rclone {

QString accountFileName(const QString& accountId) {
    return QString::fromLatin1(QUrl::toPercentEncoding(accountId, {}, QByteArrayLiteral(".")));
}

QString engineLogPath(const MountSettings& settings, const QString& accountId) {
    return QDir(settings.logDir).filePath(accountFileName(accountId) + QStringLiteral(".log"));
}

QString engineCacheBase(const MountSettings& settings) {
    // Without a folder of its own, the one beside the logs: both belong to the engine.
    return settings.cacheDir.isEmpty() ? QFileInfo(settings.logDir).dir().filePath(QStringLiteral("engine-cache"))
                                       : settings.cacheDir;
}

QString engineCacheDir(const MountSettings& settings, const QString& accountId) {
    return QDir(engineCacheBase(settings)).filePath(accountFileName(accountId));
}

} // namespace halvora::vfs::rclone
