/*
 * Builds the names and paths by which a drive is shown and started: the engine's remote argument,
 * the account's display name, the provider's product name, the volume label and the places its
 * icon is looked for. Provider kinds are looked up with vfs::findProvider, and an unknown kind
 * falls back to the kind itself or to a fixed prefix before the display name.
 */
#include "vfs/rclone/DriveNaming.h"

#include <QDir>

#include "vfs/Providers.h"

namespace halvora::vfs::rclone {

QString remoteArgument(const QString& accountId) {
    // An account id "a" gives "a:".
    return accountId + u':';
}

QString displayName(const QString& accountId, const std::optional<QString>& customName) {
    // A name of only blanks, such as "  ", falls back to the account id; a name with text is
    // returned as given, its outer blanks kept.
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
    // An unknown kind has no label of its own, so the display name follows a fixed prefix.
    return QStringLiteral("Driftmount-") + displayName;
}

QString iconFileName(const QString& providerKind) {
    return providerKind + QStringLiteral(".ico");
}

QStringList volumeIconCandidates(const QString& resourceDir, const QString& developmentIconsDir,
                                 const QString& iconFileName) {
    const QString fallback = QStringLiteral("icon.ico");
    QStringList candidates;
    // Only absolute folders: an empty or relative one would name a file below whichever folder is
    // current, which anyone may have put there.
    if (QDir::isAbsolutePath(resourceDir)) {
        const QDir icons(QDir(resourceDir).filePath(QStringLiteral("icons")));
        // The provider's own icon comes before the shared fallback, and the resource folder before
        // the development folder; with both folders relative the list is empty.
        candidates << icons.filePath(iconFileName) << icons.filePath(fallback);
    }
    if (QDir::isAbsolutePath(developmentIconsDir))
        candidates << QDir(developmentIconsDir).filePath(iconFileName) << QDir(developmentIconsDir).filePath(fallback);
    return candidates;
}

} // namespace halvora::vfs::rclone
