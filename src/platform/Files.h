#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include "base/FileRewrite.h"

namespace halvora::platform {

/// Reads a whole file.
/// @return its bytes, std::nullopt when there is no file at the path, or the system error text.
std::expected<std::optional<QByteArray>, QString> readFileIfExists(const QString& path);

/// The space a file takes on its disk: its allocated blocks, not its length. The engine's cache files
/// are sparse: a few megabytes read of a file of gigabytes take a few megabytes. 0 when the file
/// cannot be looked at.
qint64 sizeOnDisk(const QString& path);

/// Creates a folder with any missing parents; an existing folder is fine. On Linux the folders it
/// creates are 0700 and the folder itself is made 0700: it holds the accounts' tokens.
/// @return nothing, the system error text when a folder cannot be created, or a text naming the
///         folder when it cannot be made 0700.
std::expected<void, QString> makePrivateDirectory(const QString& path);

/// A file that is rewritten as a whole, under a lock file that every writer of it holds.
/// The steps of a rewrite at which another writer may get in the way.
using RewriteStep = base::RewriteStep;

struct LockedFile {
    QString path;
    /// The lock file; by default the path with ".lock" added.
    QString lockPath{};
    /// What the file is, as failure texts name it: "The configuration file".
    QString description = QStringLiteral("The file");
    /// How long a rewrite waits for the lock. By default it outlasts the age at which a lock left by
    /// a process that ended before writing its id counts as stale (30 s).
    std::chrono::milliseconds lockTimeout = std::chrono::seconds(40);
    /// The new file's permissions; by default its owner's only.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    /// Where a program that saves the file without the lock puts the old file while it moves its
    /// new one in, removing it afterwards (the engine with its configuration); empty: no such
    /// program. No file but this one means such a save is under way.
    QString backupPath{};
    /// How long a rewrite waits for such a save to end before it takes the backup for the content.
    std::chrono::milliseconds saveWait = std::chrono::seconds(2);
    /// How many times a rewrite starts again because the file changed under it before it gives up.
    int attempts = 5;
    /// Called at each step of a rewrite: lets a test make another writer act at a chosen point.
    std::function<void(RewriteStep)> onStep{};

    QString lockFilePath() const { return lockPath.isEmpty() ? path + QStringLiteral(".lock") : lockPath; }
};

/// Turns the current content of a file (nothing when there is no file) into the new content, or
/// says why the file must stay as it is.
using ContentTransform = std::function<std::expected<QByteArray, QString>(const std::optional<QByteArray>& current)>;

/// Whether the file's content holds what a rewrite put there.
using ContentCheck = std::function<bool(const QByteArray& content)>;

/// Rewrites a file from its current content (base::rewriteLockedFile): takes the lock file, reads
/// the file, lets transform make the new content and replaces the file atomically (a temporary file beside it, then a
/// rename), so that a process that ends in the middle leaves the old content or the new one, and
/// no writer that holds the lock loses another's change. The file is read under the lock just
/// before it is replaced.
/// A writer that ignores the lock (see LockedFile::backupPath) is met as far as can be from
/// outside it: a save of its in progress is waited for, a file that changed after it was read is
/// read and transformed again instead of being replaced, and when isWritten is given the file is
/// read back after the rewrite and rewritten when the new content is not there. Each of these
/// starts again, at most LockedFile::attempts times.
/// @return nothing, the transform's text, or a text saying what failed (the system error text
///         where the system failed).
std::expected<void, QString> rewriteFile(const LockedFile& file, const ContentTransform& transform,
                                         const ContentCheck& isWritten = {});

} // namespace halvora::platform
