/*
 * Gives the Linux folders of the application: the roaming data folder, the cache and mount
 * folders, the engine's file names and a development engine. The cache and mount root come from
 * XDG and home-folder lookups and fall back to the system temp folder when those give none. The
 * unsent folder sits below the mount root.
 */
#include "platform/Paths.h"

#include <QDir>

#include "platform/KnownFolders.h"
#include "platform/XdgFolders.h"

namespace halvora::platform {

namespace {

QString toQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

} // namespace

std::optional<QString> roamingDataDir() {
    if (auto folder = roamingAppDataFolder())
        return toQString(*folder);
    return std::nullopt;
}

QString applicationCacheDir() {
    const auto base = xdgFolder("XDG_CACHE_HOME", ".cache");
    // With no cache folder, the cache falls under the temp folder, as "/tmp/halvora" where that is
    // the temp path.
    return QDir(base ? toQString(*base) : QDir::tempPath()).filePath(QStringLiteral("halvora"));
}

QString defaultMountRoot() {
    const auto home = homeFolder();
    return QDir(home ? toQString(*home) : QDir::tempPath()).filePath(QStringLiteral("Halvora"));
}

QString defaultUnsentDir() {
    return QDir(defaultMountRoot()).filePath(QStringLiteral("Unsent"));
}

EngineFileNames engineFileNames() {
    return {QStringLiteral("Halvora-Engine"), QStringLiteral("Halvora-Engine-x86_64-unknown-linux-gnu")};
}

QString developmentEnginePath() {
    if (const QString configured = configuredDevelopmentEngine(); !configured.isEmpty())
        return configured;
    const QString found = findOnSearchPath(QStringLiteral("rclone"), qEnvironmentVariable("PATH"));
    // When no absolute PATH folder holds rclone, the fixed path is returned even if nothing is
    // there.
    return found.isEmpty() ? QStringLiteral("/usr/bin/rclone") : found;
}

} // namespace halvora::platform
