/*
 * Works out how large a drive's cache may grow. cacheSpaceOf measures the file system, folderSize
 * adds what the drive's own cache holds, sharedCacheLimit counts the drives whose caches are on
 * that file system, and cacheLimit divides and clamps. cacheSizeValue turns the result into the
 * engine's size text. lastWriteIn and cacheRemountDue judge when a drive running with too large a
 * limit may be mounted again.
 */
#include "vfs/rclone/CacheLimit.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStorageInfo>

#include "platform/Files.h"

namespace halvora::vfs::rclone {

qint64 cacheReserve(qint64 totalBytes, const CacheLimitSettings& settings) {
    // With the defaults, a 100 GiB disk keeps 5 GiB free (5% beats 2 GiB), and a 20 GiB disk keeps
    // 2 GiB (5% is only 1 GiB).
    return std::max(settings.minimumReserve, qint64(double(totalBytes) * settings.reserveShare));
}

CacheLimit cacheLimit(const CacheSpace& space, const CacheLimitSettings& settings) {
    // Worked example: 30 GiB free, 2 GiB already cached and a 5 GiB reserve give 27 GiB usable;
    // with 3 drives that is 9 GiB each, under the 20 GiB cap, so lowSpace is false. The usable
    // space may be negative on a full disk; the floor then applies.
    const qint64 usable = space.freeBytes + space.accountCacheBytes - cacheReserve(space.totalBytes, settings);
    // std::max keeps a drive count of zero or less from dividing by zero.
    const qint64 share = usable / std::max(1, space.drives);
    if (share < settings.floor)
        return {settings.floor, true};
    return {std::min(share, settings.cap), false};
}

QString cacheSizeValue(qint64 bytes) {
    constexpr qint64 gib = qint64(1) << 30;
    // Exact GiB values keep the short form: 20 GiB gives "20G". Any other value is cut down to
    // whole MiB: 64 MiB plus one byte gives "64M", and anything under 1 MiB gives "1M".
    if (bytes % gib == 0)
        return QString::number(bytes / gib) + u'G';
    return QString::number(std::max<qint64>(1, bytes >> 20)) + u'M';
}

namespace {

// The cache folder is made by the engine; until then the nearest folder above it tells the file system.
QString nearestExisting(const QString& folder) {
    QString existing = QDir::cleanPath(folder);
    // The loop climbs one folder at a time. It stops at the root, whose parent path is itself, so
    // a path that does not exist at all still ends.
    while (!QFileInfo::exists(existing) && existing != QFileInfo(existing).path())
        existing = QFileInfo(existing).path();
    return existing;
}

} // namespace

CacheSpace cacheSpaceOf(const QString& cacheDir) {
    const QStorageInfo storage(nearestExisting(cacheDir));
    CacheSpace space;
    // Negative figures from the storage query are clamped to 0. A total of 0 makes newlyShort
    // treat the disk as of unknown size.
    space.freeBytes = std::max<qint64>(0, storage.bytesAvailable());
    space.totalBytes = std::max<qint64>(0, storage.bytesTotal());
    return space;
}

CacheLimit sharedCacheLimit(const QString& cacheDir, const QStringList& otherCacheDirs,
                            const CacheLimitSettings& settings) {
    CacheSpace space = cacheSpaceOf(cacheDir);
    space.accountCacheBytes = folderSize(cacheDir);
    const QString root = QStorageInfo(nearestExisting(cacheDir)).rootPath();
    for (const QString& other : otherCacheDirs) {
        // Paths are compared after cleanPath so this drive's own folder is never counted a second
        // time; drives already starts at 1 for it. Two file systems are the same when their root
        // paths match.
        if (QDir::cleanPath(other) != QDir::cleanPath(cacheDir) &&
            QStorageInfo(nearestExisting(other)).rootPath() == root)
            ++space.drives;
    }
    return cacheLimit(space, settings);
}

qint64 folderSize(const QString& folder) {
    qint64 total = 0;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext())
        total += platform::sizeOnDisk(files.next());
    return total;
}

std::optional<QDateTime> lastWriteIn(const QString& folder) {
    std::optional<QDateTime> newest;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        const QDateTime written = files.fileInfo().lastModified();
        // Files are compared one by one; the result is the newest modification time found,
        // whatever the order of iteration.
        if (!newest || written > *newest)
            newest = written;
    }
    return newest;
}

bool cacheRemountDue(const CacheRemountLook& look, std::chrono::milliseconds quiet, std::chrono::milliseconds wait) {
    // Taking the drive down would cut the writer off: what it writes after that is lost.
    if (look.writing)
        return false;
    // A reader is cut off only once the wait is over; it loses nothing, and reads again.
    const bool quietNow = (!look.sinceWrite || *look.sinceWrite >= quiet) && !look.inUse;
    // Worked example, with quiet 30 s and wait 10 min: a drive written 5 s ago, or with something
    // open, is due only once it has been over its share for 10 min. A drive never written to with
    // nothing open is due at once.
    return quietNow || look.overFor >= wait;
}

} // namespace halvora::vfs::rclone
