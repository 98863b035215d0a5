#include "platform/Paths.h"

#include <QDir>
#include <QStandardPaths>

#include "platform/KnownFolders.h"
#include "platform/win32/EngineDrives.h"

namespace halvora::platform {

std::optional<QString> roamingDataDir() {
    if (auto folder = roamingAppDataFolder())
        return QString::fromStdWString(folder->wstring());
    return std::nullopt;
}

QString applicationCacheDir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation))
        .filePath(QStringLiteral("Halvora"));
}

// Windows mounts drives on letters, not below a folder.
QString defaultMountRoot() {
    return {};
}

QString defaultUnsentDir() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
        .filePath(QStringLiteral("Halvora/Unsent"));
}

EngineFileNames engineFileNames() {
    return {QString::fromLatin1(win32::kEngineFileNames[0]), QString::fromLatin1(win32::kEngineFileNames[1])};
}

// No fixed folder: any local user may create one such as C:\halvora and put a program there.
QString developmentEnginePath() {
    return configuredDevelopmentEngine();
}

} // namespace halvora::platform
