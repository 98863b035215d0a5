#include "platform/Paths.h"

#include <pwd.h>
#include <unistd.h>

#include <QDir>
#include <QStandardPaths>

namespace halvora::platform {

namespace {

QString homeDir() {
    const QString home = qEnvironmentVariable("HOME");
    if (!home.isEmpty())
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return QString::fromLocal8Bit(entry->pw_dir);
    return {};
}

// XDG base folders must be absolute; a relative value is ignored as the XDG rules say.
QString xdgDir(const char* variable, const QString& fallbackBelowHome) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = homeDir();
    if (home.isEmpty())
        return {};
    return QDir(home).filePath(fallbackBelowHome);
}

} // namespace

std::optional<QString> roamingDataDir() {
    QString dir = xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config"));
    if (dir.isEmpty())
        return std::nullopt;
    return dir;
}

QString applicationCacheDir() {
    const QString base = xdgDir("XDG_CACHE_HOME", QStringLiteral(".cache"));
    return QDir(base.isEmpty() ? QDir::tempPath() : base).filePath(QStringLiteral("halvora"));
}

QString defaultMountRoot() {
    return QDir(homeDir()).filePath(QStringLiteral("Halvora"));
}

EngineFileNames engineFileNames() {
    return {QStringLiteral("Halvora-Engine"), QStringLiteral("Halvora-Engine-x86_64-unknown-linux-gnu")};
}

QString developmentEnginePath() {
    const QString found = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/rclone") : found;
}

} // namespace halvora::platform
