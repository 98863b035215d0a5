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

/// A regular expression that matches the text literally.
QString regexEscape(const QString& text);

/// The PowerShell script that ends every engine process (Windows) whose command line names the
/// account's remote.
QString windowsEngineStopScript(const QString& accountId);

} // namespace halvora::platform
