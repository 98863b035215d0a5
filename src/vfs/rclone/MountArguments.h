#pragma once

#include <optional>
#include <variant>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/MountPoints.h"
#include "vfs/Failure.h"

namespace halvora::vfs::rclone {

using platform::FileSystemLayer;

/// What the engine's mount command line is made of.
struct MountCommand {
    /// The account's remote, as remoteArgument() gives it.
    QString remote;
    /// "G:" on Windows, the mount point folder on Linux.
    QString mountPoint;
    QString configPath;
    QString volumeLabel;
    /// The engine's own cache folder for this account. Files written through the drive wait there
    /// until they are uploaded, across engine runs, so it must stay the same from run to run.
    std::optional<QString> cacheDir;
    /// The most the cache may hold, in the engine's notation.
    QString cacheMaxSize = QStringLiteral("20G");
    /// The engine's bandwidth limit ("up:down", engineRate()); none: the engine's own (none).
    std::optional<QString> bandwidthLimit{};
    /// Whether the engine serves its remote control on a free port of 127.0.0.1; the credentials go
    /// through its environment.
    bool remoteControl = false;
};

/// The engine's arguments for a mount, each a separate item. For FUSE the options only WinFsp
/// knows are left out, and the remote is set as the mount's source so the mount can be told
/// apart from another account's.
QStringList mountArguments(const MountCommand& command, FileSystemLayer fileSystem);

/// How the system names the source of an account's drive, which tells whose drive a mount point
/// holds: the engine is given it as the mount's device name.
QString driveSource(const QString& accountId);

/// The message shown when the file-system layer a mount needs is missing.
QString fileSystemMissingText(FileSystemLayer fileSystem);

/// The text that says another drive holds a letter.
QString letterInUseText(const QString& letter);

/// The engine reports that the mount point already has a drive on it.
struct AlreadyMounted {};
/// The mount failed: why, and the text for the user.
using MountFailure = vfs::Failure;

/// The end of an engine's error log, at most maxBytes of it, starting at a whole UTF-8 character:
/// the reason an engine ended is what it wrote last. Empty when the log cannot be read.
QByteArray engineLogTail(const QString& logPath, qint64 maxBytes);

/// What an engine that ended at once left on its error stream means: a missing file-system layer
/// (BackendMissing), a mount point taken, or the engine's own text with the kind the engine's error
/// classifiers find in it.
std::variant<AlreadyMounted, MountFailure> classifyEngineExit(const QByteArray& errorOutput, const QString& letter,
                                                              FileSystemLayer fileSystem);

} // namespace halvora::vfs::rclone
