#include "commands/MountToast.h"

#include <QDir>
#include <QFileInfo>

#include "platform/DesktopNotification.h"
#include "platform/Paths.h"
#include "vfs/AccountId.h"

namespace halvora::commands {

namespace {

const QString kApplicationPicture = QStringLiteral("128x128.png");

bool exists(const QString& path) {
    return QFileInfo::exists(path);
}

// A picture below the resource directory's "icons"; none for a directory that is empty or relative,
// which would name a file below whichever folder is current.
QStringList resourcePicture(const QString& resourceDir, const QString& picture) {
    if (!QDir::isAbsolutePath(resourceDir))
        return {};
    return {QDir(resourceDir).filePath(QStringLiteral("icons/") + picture)};
}

} // namespace

QString toastTitleName(const QString& providerKind) {
    if (providerKind.isEmpty())
        return {};
    // The first character may take two UTF-16 units.
    const qsizetype first = providerKind.front().isHighSurrogate() && providerKind.size() > 1 ? 2 : 1;
    return providerKind.left(first).toUpper() + providerKind.mid(first);
}

QStringList applicationPictureCandidates(const QString& resourceDir) {
    return resourcePicture(resourceDir, kApplicationPicture);
}

QStringList providerPictureCandidates(const QString& resourceDir, const QString& providerKind) {
    // A PNG: Windows' toasts show no .ico.
    return resourcePicture(resourceDir, providerKind + QStringLiteral(".png"));
}

QString toastPicturePath(const QString& resourceDir, const QString& providerKind) {
    if (auto provider = platform::firstExisting(providerPictureCandidates(resourceDir, providerKind), exists))
        return *provider;
    const QStringList application = applicationPictureCandidates(resourceDir);
    // With no picture anywhere the application's is named all the same, and the desktop shows none;
    // without a resource directory there is no picture at all.
    return platform::firstExisting(application, exists).value_or(application.value(0));
}

void showMountToast(const AppSettings& settings, const vfs::AccountId& accountId, const QString& letter) {
    const QString& kind = accountId.providerId;
    platform::showDesktopNotification({
        QStringLiteral("Halvora"),
        toastTitleName(kind) + QStringLiteral(" Connected"),
        QStringLiteral("Your cloud drive is ready and mounted on ") + letter + u':',
        toastPicturePath(settings.engine.resourceDir, kind),
    });
}

} // namespace halvora::commands
