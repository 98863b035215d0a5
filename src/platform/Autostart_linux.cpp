#include "platform/Autostart.h"

#include <cerrno>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "platform/Files.h"
#include "platform/SystemError.h"

namespace halvora::platform {

namespace {

QString entryPath(const AutostartEntry& entry) {
    return entry.autostartDir + u'/' + entry.name;
}

bool sameFile(const QString& a, const QString& b) {
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

std::expected<void, QString> writeEntry(const QString& path, const QByteArray& content) {
    if (!QDir().mkpath(QFileInfo(path).path()))
        return std::unexpected(QStringLiteral("Could not create the folder of %1").arg(path));
    // Written beside the entry and renamed over it, so the desktop never reads half an entry.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return std::unexpected(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    return {};
}

} // namespace

std::expected<void, QString> enableAutostart(const AutostartEntry& entry) {
    const QString path = entryPath(entry);
    auto existing = readFileIfExists(path);
    if (!existing)
        return std::unexpected(QStringLiteral("Could not read %1: %2").arg(path, existing.error()));

    QString text = desktopEntryText(entry);
    if (*existing) {
        const QString old = QString::fromUtf8(**existing);
        // Another installed copy of the application keeps its own entry; one whose program is gone, or
        // this program's own, is brought up to date.
        const QString recorded = desktopEntryExecutable(old);
        if (!recorded.isEmpty() && QFileInfo::exists(recorded) && !sameFile(recorded, entry.executable))
            return {};
        // The page enables start at login on every start: a user's switch in the desktop settings wins.
        if (desktopEntryDisabled(old)) {
            text.replace(QStringLiteral("X-GNOME-Autostart-enabled=true"),
                         QStringLiteral("X-GNOME-Autostart-enabled=false"));
            if (desktopEntryValue(old, QStringLiteral("Hidden")) == QStringLiteral("true"))
                text += QStringLiteral("Hidden=true\n");
        }
        if (text == old)
            return {};
    }
    return writeEntry(path, text.toUtf8());
}

std::expected<void, QString> disableAutostart(const AutostartEntry& entry) {
    const QString path = entryPath(entry);
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return std::unexpected(QStringLiteral("Could not remove %1: %2").arg(path, systemErrorText(errno)));
    return {};
}

std::expected<bool, QString> isAutostartEnabled(const AutostartEntry& entry) {
    const QString path = entryPath(entry);
    auto existing = readFileIfExists(path);
    if (!existing)
        return std::unexpected(QStringLiteral("Could not read %1: %2").arg(path, existing.error()));
    return *existing && !desktopEntryDisabled(QString::fromUtf8(**existing));
}

} // namespace halvora::platform
