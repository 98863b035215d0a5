#include "vfs/rclone/FolderRemoval.h"

#include <QDir>
#include <QFileInfo>

namespace halvora::vfs::rclone {

namespace {

// The path with its links resolved where it exists, else its clean absolute form.
QString resolved(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool isBelow(const QString& base, const QString& path) {
    const QString prefix = base.endsWith(QLatin1Char('/')) ? base : base + QLatin1Char('/');
    return path.size() > prefix.size() && path.startsWith(prefix);
}

} // namespace

bool isStrictlyBelow(const QString& base, const QString& path) {
    if (base.isEmpty() || path.isEmpty())
        return false;
    // Both forms must agree: the clean one catches "..", the resolved one a link out of base.
    const QString cleanBase = QDir::cleanPath(QFileInfo(base).absoluteFilePath());
    const QString cleanPath = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return isBelow(cleanBase, cleanPath) && isBelow(resolved(base), resolved(path));
}

bool removeFolderBelow(const QString& base, const QString& folder) {
    if (!isStrictlyBelow(base, folder))
        return false;
    return QDir(folder).removeRecursively();
}

} // namespace halvora::vfs::rclone
