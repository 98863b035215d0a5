#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace halvora::vfs::rclone {

/// A file taken out of the engine's cache before its upload.
struct UnsentFile {
    /// Where it is now.
    QString path;
    /// Only part of it was in the cache; its name ends in ".incomplete".
    bool incomplete = false;
};

/// What moving an account's unsent files achieved.
struct UnsentFiles {
    /// The account's folder below the unsent folder.
    QString folder;
    QList<UnsentFile> moved;
    /// Files that could not be moved; they stay in the cache, which is then kept.
    QStringList left;
};

/// The suffix of a file of which only part was in the cache.
inline constexpr QLatin1StringView kIncompleteSuffix{".incomplete"};

/// Moves the files that the engine has not uploaded (those its cache still marks as changed) out of
/// an account's engine cache into targetDir, keeping their paths below the remote. A name that is
/// taken there gets a number. A file whose cached parts do not cover its size keeps the suffix
/// ".incomplete". When every such file is out, the cache folder is removed: what is left there are
/// copies of files the remote holds. It is removed only when it lies strictly below cacheBase, the
/// folder of every account's cache, which itself is never removed.
/// @return what was moved and what could not be.
UnsentFiles moveUnsentFiles(const QString& accountCacheDir, const QString& targetDir, const QString& cacheBase);

} // namespace halvora::vfs::rclone
