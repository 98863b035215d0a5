#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace halvora::platform {

/// Reads a whole file.
/// @return its bytes, std::nullopt when there is no file at the path, or the system error text.
std::expected<std::optional<QByteArray>, QString> readFileIfExists(const QString& path);

/// Creates a folder with any missing parents; an existing folder is fine. On Linux the folders it
/// creates are 0700 and the folder itself is made 0700: it holds the accounts' tokens.
/// @return nothing, or the system error text when a folder cannot be created.
std::expected<void, QString> makePrivateDirectory(const QString& path);

/// A file that is rewritten as a whole, under a lock file that every writer of it holds.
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

    QString lockFilePath() const { return lockPath.isEmpty() ? path + QStringLiteral(".lock") : lockPath; }
};

/// Turns the current content of a file (nothing when there is no file) into the new content, or
/// says why the file must stay as it is.
using ContentTransform = std::function<std::expected<QByteArray, QString>(const std::optional<QByteArray>& current)>;

/// Rewrites a file from its current content: takes the lock file, reads the file, lets transform
/// make the new content and replaces the file atomically (a temporary file beside it, then a
/// rename), so that a process that ends in the middle leaves the old content or the new one, and
/// no writer that holds the lock loses another's change. The file is read under the lock just
/// before it is replaced.
/// @return nothing, the transform's text, or a text saying what failed (the system error text
///         where the system failed).
std::expected<void, QString> rewriteFile(const LockedFile& file, const ContentTransform& transform);

} // namespace halvora::platform
