#include "vfs/rclone/DriveNaming.h"

#include "platform/AppIdentity.h"
#include "platform/Paths.h"
#include "vfs/Providers.h"

namespace halvora::rclone {

using platform::joinPath;

bool isDriveLetter(const QString& letter) {
    if (letter.size() != 1)
        return false;
    const char16_t c = letter.front().unicode();
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

QString invalidDriveLetterText(const QString& letter) {
    return QStringLiteral("Invalid drive letter \"%1\": choose a single letter from A to Z.").arg(letter);
}

QString remoteArgument(const QString& accountId) {
    return accountId + u':';
}

QString displayName(const QString& accountId, const std::optional<QString>& customName) {
    if (customName && !customName->trimmed().isEmpty())
        return *customName;
    return accountId;
}

QString providerName(const QString& providerKind) {
    const vfs::Provider* provider = vfs::findProvider(providerKind);
    return provider ? provider->label.toString() : providerKind;
}

QString volumeLabel(const QString& providerKind, const QString& displayName) {
    if (const vfs::Provider* provider = vfs::findProvider(providerKind))
        return provider->label.toString() + QStringLiteral(" (") + displayName + u')';
    return QStringLiteral("Driftmount-") + displayName;
}

QString iconFileName(const QString& providerKind) {
    return providerKind + QStringLiteral(".ico");
}

QStringList volumeIconCandidates(const QString& resourceDir, const std::optional<QString>& currentDir,
                                 const QString& developmentIconsDir, const QString& iconFileName) {
    const QString fallback = QStringLiteral("icon.ico");
    const QString icons = QStringLiteral("icons/");
    const QString sourceIcons = platform::sourceTreeFolder + QStringLiteral("/icons/");
    QStringList candidates{joinPath(resourceDir, icons + iconFileName), joinPath(resourceDir, icons + fallback)};
    if (!currentDir)
        return candidates;
    // An empty folder would leave a bare file name, which is a path below whatever folder is current.
    const bool development = !developmentIconsDir.isEmpty();
    candidates << joinPath(*currentDir, sourceIcons + iconFileName) << joinPath(*currentDir, icons + iconFileName);
    if (development)
        candidates << joinPath(developmentIconsDir, iconFileName);
    candidates << joinPath(*currentDir, sourceIcons + fallback) << joinPath(*currentDir, icons + fallback);
    if (development)
        candidates << joinPath(developmentIconsDir, fallback);
    return candidates;
}

} // namespace halvora::rclone
