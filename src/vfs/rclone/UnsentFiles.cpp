#include "vfs/rclone/UnsentFiles.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/Files.h"
#include "vfs/rclone/FolderRemoval.h"
#include "vfs/rclone/PendingUploads.h"

namespace halvora::vfs::rclone {

namespace {

// Whether the cached ranges of a record cover its whole size.
bool isComplete(const QString& recordPath) {
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    const qint64 size = record.value(QStringLiteral("Size")).toInteger(-1);
    if (size < 0)
        return false;
    std::vector<std::pair<qint64, qint64>> ranges;
    for (const QJsonValue range : record.value(QStringLiteral("Rs")).toArray()) {
        const qint64 position = range[QStringLiteral("Pos")].toInteger();
        ranges.emplace_back(position, position + range[QStringLiteral("Size")].toInteger());
    }
    std::ranges::sort(ranges);
    qint64 covered = 0;
    for (const auto& [begin, end] : ranges) {
        if (begin > covered)
            break;
        covered = std::max(covered, end);
    }
    return covered >= size;
}

// The path itself when it is free, else the same name with " (2)", " (3)", ... before its extension.
QString freePath(const QString& path) {
    if (!QFileInfo::exists(path))
        return path;
    const QFileInfo info(path);
    const QString suffix = info.completeSuffix().isEmpty() ? QString() : QLatin1Char('.') + info.completeSuffix();
    for (int number = 2;; ++number) {
        const QString candidate = info.dir().filePath(info.baseName() + QStringLiteral(" (%1)").arg(number) + suffix);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
}

// A rename, or a copy and a removal where the two folders are on different file systems.
bool moveFile(const QString& from, const QString& to) {
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
        return false;
    if (QFile::rename(from, to))
        return true;
    if (!QFile::copy(from, to))
        return false;
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return QFile::remove(from);
}

} // namespace

UnsentFiles moveUnsentFiles(const QString& accountCacheDir, const QString& targetDir, const QString& cacheBase) {
    UnsentFiles result{targetDir, {}, {}};
    if (accountCacheDir.isEmpty() || targetDir.isEmpty())
        return result;
    const QDir cache(accountCacheDir);
    const QDir records(cache.filePath(QStringLiteral("vfsMeta")));
    bool targetReady = false;
    for (const QString& record : pendingUploads(accountCacheDir)) {
        // vfsMeta/<remote>/<path> describes vfs/<remote>/<path>; the path below the remote is kept.
        const QString relative = records.relativeFilePath(record);
        const QString data = cache.filePath(QStringLiteral("vfs/") + relative);
        const qsizetype slash = relative.indexOf(QLatin1Char('/'));
        const QString inRemote = slash < 0 ? relative : relative.mid(slash + 1);
        if (!QFileInfo::exists(data)) {
            // A record without data: nothing of the file's content was ever here.
            continue;
        }
        // The account's folder is its owner's alone: it holds files of the account that no other
        // user may read. It is made (or closed) before the first file goes in.
        if (!targetReady) {
            targetReady = platform::makePrivateDirectory(targetDir).has_value();
            if (!targetReady) {
                result.left << data;
                continue;
            }
        }
        const bool incomplete = !isComplete(record);
        const QString target =
            freePath(QDir(targetDir).filePath(inRemote + (incomplete ? QString(kIncompleteSuffix) : QString())));
        if (!moveFile(data, target)) {
            result.left << data;
            continue;
        }
        QFile::remove(record);
        result.moved.append({target, incomplete});
    }
    // Another account's files wait in the folders beside this one.
    if (result.left.isEmpty() && cache.exists())
        removeFolderBelow(cacheBase, accountCacheDir);
    return result;
}

} // namespace halvora::vfs::rclone
