#include "commands/MountToast.h"

#include <QFileInfo>

#include "platform/AppIdentity.h"
#include "platform/DesktopNotification.h"
#include "platform/Paths.h"
#include "vfs/AccountId.h"

namespace halvora::commands {

namespace {

const QString kSourceIcons = platform::sourceTreeFolder + QStringLiteral("/icons/");
const QString kIcons = QStringLiteral("icons/");
const QString kApplicationPicture = QStringLiteral("128x128.png");

bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

} // namespace

QString toastTitleName(const QString& providerKind) {
    if (providerKind.isEmpty())
        return {};
    // The first character may take two UTF-16 units.
    const qsizetype first = providerKind.front().isHighSurrogate() && providerKind.size() > 1 ? 2 : 1;
    return providerKind.left(first).toUpper() + providerKind.mid(first);
}

QStringList applicationPictureCandidates(const QString& resourceDir, const std::optional<QString>& currentDir) {
    QStringList candidates{platform::joinPath(resourceDir, kIcons + kApplicationPicture)};
    if (currentDir) {
        candidates << platform::joinPath(*currentDir, kSourceIcons + kApplicationPicture)
                   << platform::joinPath(*currentDir, kIcons + kApplicationPicture);
    }
    return candidates;
}

QStringList providerPictureCandidates(const QString& resourceDir, const std::optional<QString>& currentDir,
                                      const QString& providerKind) {
    // A PNG: Windows' toasts show no .ico.
    const QString picture = providerKind + QStringLiteral(".png");
    QStringList candidates{platform::joinPath(resourceDir, kIcons + picture)};
    if (currentDir) {
        candidates << platform::joinPath(*currentDir, kSourceIcons + picture)
                   << platform::joinPath(*currentDir, kIcons + picture);
    }
    return candidates;
}

QString toastPicturePath(const QString& resourceDir, const std::optional<QString>& currentDir,
                         const QString& providerKind) {
    if (auto provider =
            platform::firstExisting(providerPictureCandidates(resourceDir, currentDir, providerKind), exists))
        return *provider;
    const QStringList application = applicationPictureCandidates(resourceDir, currentDir);
    // With no picture anywhere the first candidate is named all the same; the desktop shows none.
    return platform::firstExisting(application, exists).value_or(application.front());
}

void showMountToast(const AppSettings& settings, const QString& accountId, const QString& letter) {
    const QString kind = vfs::AccountId::split(accountId).providerId;
    platform::showDesktopNotification({
        QStringLiteral("Halvora"),
        toastTitleName(kind) + QStringLiteral(" Connected"),
        QStringLiteral("Your cloud drive is ready and mounted on ") + letter + u':',
        toastPicturePath(settings.engine.resourceDir, settings.engine.currentDir, kind),
    });
}

} // namespace halvora::commands
