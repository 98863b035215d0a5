#include "vfs/rclone/CacheLimit.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStorageInfo>

namespace halvora::rclone {

qint64 cacheReserve(qint64 totalBytes, const CacheLimitSettings& settings) {
    return std::max(settings.minimumReserve, qint64(double(totalBytes) * settings.reserveShare));
}

CacheLimit cacheLimit(const CacheSpace& space, const CacheLimitSettings& settings) {
    const qint64 usable = space.freeBytes + space.accountCacheBytes - cacheReserve(space.totalBytes, settings);
    const qint64 share = usable / std::max(1, space.drives);
    if (share < settings.floor)
        return {settings.floor, true};
    return {std::min(share, settings.cap), false};
}

QString cacheSizeValue(qint64 bytes) {
    constexpr qint64 gib = qint64(1) << 30;
    if (bytes % gib == 0)
        return QString::number(bytes / gib) + u'G';
    return QString::number(std::max<qint64>(1, bytes >> 20)) + u'M';
}

CacheSpace cacheSpaceOf(const QString& cacheDir) {
    // The cache folder is made by the engine; until then its parent tells the file system.
    QString existing = QDir::cleanPath(cacheDir);
    while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).path())
        existing = QFileInfo(existing).path();
    const QStorageInfo storage(existing);
    CacheSpace space;
    space.freeBytes = std::max<qint64>(0, storage.bytesAvailable());
    space.totalBytes = std::max<qint64>(0, storage.bytesTotal());
    return space;
}

qint64 folderSize(const QString& folder) {
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        total += files.fileInfo().size();
    }
    return total;
}

} // namespace halvora::rclone
