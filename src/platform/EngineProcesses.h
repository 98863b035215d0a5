#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "platform/MountProcess.h"

namespace halvora::platform {

/// An engine mount process found running, and the mount point it was started with.
struct EngineMount {
    ProcessIdentity process;
    QString mountPoint;
};

/// The user's engine processes that mount this remote with this configuration file, whoever
/// started them (an earlier run of the application too). The engine is known by its shipped file
/// names and by the file name of the engine in use; mounts of the user's own are never listed.
std::vector<EngineMount> findEngineMounts(const QString& remote, const QString& configPath, const QString& enginePath);

/// The mount point of a command line that mounts the remote (its name compared without regard to
/// case) with the configuration file, run by a program of one of the given file names; nothing
/// for any other command line.
std::optional<QString> engineMountPoint(const QStringList& commandLine, const QString& remote,
                                        const QString& configPath, const QStringList& programNames);

/// Whether the drive on a Windows letter belongs to an account: one of the engine processes that
/// the process search found (their command lines) mounts the account's remote (compared without
/// regard to case) with this configuration file on that letter. The drive's volume label decides
/// nothing: the engine cuts it to 32 characters and strips characters from it, and two accounts
/// may have the same custom name.
bool isAccountsWindowsDrive(const QStringList& engineCommandLines, const QString& letter, const QString& remote,
                            const QString& configPath);

/// The remote that an engine process (Windows; one of the shipped engine names) mounts on a drive
/// letter, from the command lines of the engine processes found; nothing when none mounts there.
/// Says nothing about whose configuration it runs with: isAccountsWindowsDrive decides that.
std::optional<QString> windowsDriveRemote(const QStringList& engineCommandLines, const QString& letter);

/// The mount point of a Windows command line that mounts the remote (compared without regard to
/// case) with the configuration file (the same path in any case and with either separator), run by
/// a program of one of the file names (in any case); nothing for any other command line.
std::optional<QString> windowsEngineMountPoint(const QString& commandLine, const QString& remote,
                                               const QString& configPath, const QStringList& programNames);

} // namespace halvora::platform
