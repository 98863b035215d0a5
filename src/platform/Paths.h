#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

namespace halvora::platform {

/// The per-user roaming application data folder (Linux: $XDG_CONFIG_HOME, else ~/.config), or
/// nothing when the platform cannot give one.
std::optional<QString> roamingDataDir();

/// The per-user cache folder of the application (Linux: $XDG_CACHE_HOME/halvora, else ~/.cache/halvora).
QString applicationCacheDir();

/// The folder below which drives get their mount points (Linux: ~/Halvora). Windows uses drive letters.
QString defaultMountRoot();

/// The folder where files that could not be uploaded before their account logged out are kept, a
/// folder per account (Linux: ~/Halvora/Unsent; Windows: Documents\Halvora\Unsent).
QString defaultUnsentDir();

/// The file names of the engine: the one shipped beside the application, and the one a development
/// build leaves, named after its target.
struct EngineFileNames {
    QString shipped;
    QString target;
};
EngineFileNames engineFileNames();

/// The engine a build was configured with for development runs (HALVORA_DEVELOPMENT_ENGINE), when it
/// is an absolute path; empty otherwise, as in the package.
QString configuredDevelopmentEngine();

/// The first executable of the given name in an absolute folder of a search path (entries separated
/// as in PATH); empty when there is none. Relative entries (".", "bin", an empty entry) are skipped:
/// they name folders below whichever folder is current.
QString findOnSearchPath(const QString& name, const QString& searchPath);

/// The engine used when no shipped copy is found, an absolute path or empty: the configured
/// development engine; else, on Linux, rclone in an absolute folder of PATH, else /usr/bin/rclone;
/// on Windows nothing.
QString developmentEnginePath();

/// The application's resource folder for an executable in the given folder: an installed copy's
/// "<prefix>/share/halvora" when that folder exists, for an executable in "<prefix>/bin" or
/// "<prefix>/lib/halvora"; else the executable's folder (a build folder, or a copy kept in one folder
/// as on Windows).
QString resourceDirFor(const QString& executableDir);

/// The dashboard's executable for a core in the given folder: an installed core's
/// "<prefix>/lib/halvora/halvora-dashboard" when it is there, else the one beside the core (a build
/// folder; Windows, "halvora-dashboard.exe"). Never looked for on the search path or below the
/// current folder.
QString dashboardPathFor(const QString& executableDir);

/// A path below a base folder; an empty base leaves the path relative, as the base could not be had.
QString joinPath(const QString& base, const QString& relative);

/// The first candidate for which exists() holds, or nothing.
std::optional<QString> firstExisting(const QStringList& candidates, const std::function<bool(const QString&)>& exists);

} // namespace halvora::platform
