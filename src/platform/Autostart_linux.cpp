/*
 * Keeps the Linux start-at-login entry as one desktop file in the autostart folder. Enabling
 * creates the folder and rewrites the file under the entry's lock through rewriteFile, whose
 * callback decides from the current content what to write. Disabling unlinks the file, and reading
 * treats a missing file as off.
 */
#include "platform/Autostart.h"

#include <cerrno>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Files.h"
#include "platform/SystemError.h"

namespace halvora::platform {

namespace {

QString entryPath(const AutostartEntry& entry) {
    return entry.autostartDir + u'/' + entry.name;
}

bool sameFile(const QString& a, const QString& b) {
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    // A missing file has an empty canonical path, so it never counts as the same file, even
    // against another missing one.
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

} // namespace

// The display name plays no part on Linux: the name comes from the application id alone.
QString autostartEntryName(const QString& applicationId, const QString&) {
    return applicationId + QStringLiteral(".desktop");
}

std::expected<void, QString> enableAutostart(const AutostartEntry& entry) {
    const QString path = entryPath(entry);
    if (!QDir().mkpath(entry.autostartDir))
        return std::unexpected(
            QStringLiteral("Could not create the folder %1; check its permissions.").arg(entry.autostartDir));

    LockedFile file{path, entry.lockPath, QStringLiteral("The start-at-login entry")};
    // The desktop reads the entry as any user's file.
    file.permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // The callback gets no content when no entry exists yet, and a fresh entry is then written.
    return rewriteFile(file, [&entry](const std::optional<QByteArray>& current) -> std::expected<QByteArray, QString> {
        QString text = desktopEntryText(entry);
        if (!current)
            return text.toUtf8();
        const QString old = QString::fromUtf8(*current);
        // Another installed copy of the application keeps its own entry; one whose program is gone, or
        // this program's own, is brought up to date.
        const QString recorded = desktopEntryExecutable(old);
        if (!recorded.isEmpty() && QFileInfo::exists(recorded) && !sameFile(recorded, entry.executable))
            return *current;
        // The page enables start at login on every start: a user's switch in the desktop settings wins.
        if (desktopEntryDisabled(old)) {
            text.replace(QStringLiteral("X-GNOME-Autostart-enabled=true"),
                         QStringLiteral("X-GNOME-Autostart-enabled=false"));
            // Hidden is carried over on its own because desktopEntryText writes no Hidden key.
            if (desktopEntryValue(old, QStringLiteral("Hidden")) == QStringLiteral("true"))
                text += QStringLiteral("Hidden=true\n");
        }
        return text.toUtf8();
    });
}

std::expected<void, QString> disableAutostart(const AutostartEntry& entry) {
    const QString path = entryPath(entry);
    // ENOENT counts as success: an entry that is already absent leaves the wanted state.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return std::unexpected(QStringLiteral("Could not remove %1: %2").arg(path, systemErrorText(errno)));
    return {};
}

std::expected<bool, QString> isAutostartEnabled(const AutostartEntry& entry) {
    const QString path = entryPath(entry);
    auto existing = readFileIfExists(path);
    if (!existing)
        return std::unexpected(QStringLiteral("Could not read %1: %2").arg(path, existing.error()));
    // An empty inner optional means no file, which reads as off.
    return *existing && !desktopEntryDisabled(QString::fromUtf8(**existing));
}

} // namespace halvora::platform
