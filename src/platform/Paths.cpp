#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#ifndef HALVORA_DEVELOPMENT_ENGINE
#define HALVORA_DEVELOPMENT_ENGINE ""
#endif

namespace halvora::platform {

QString resourceDirFor(const QString& executableDir) {
    // The layout that install rules and packages give a prefix: <prefix>/bin and <prefix>/share/halvora,
    // and the programs that are not on the search path in <prefix>/lib/halvora.
    const QString cleaned = QDir::cleanPath(executableDir);
    const bool inLibFolder = cleaned.endsWith(QStringLiteral("/lib/halvora"));
    const QString installed =
        QDir::cleanPath(cleaned + (inLibFolder ? QStringLiteral("/../../share/halvora") : QStringLiteral("/../share/halvora")));
    return QFileInfo(installed).isDir() ? installed : executableDir;
}

QString dashboardPathFor(const QString& executableDir) {
#ifdef Q_OS_WIN
    return QDir(executableDir).filePath(QStringLiteral("halvora-dashboard.exe"));
#else
    const QString cleaned = QDir::cleanPath(executableDir);
    const QString name = QStringLiteral("halvora-dashboard");
    // An installed core in <prefix>/bin has it in <prefix>/lib/halvora; a build folder beside itself.
    if (cleaned.endsWith(QStringLiteral("/bin"))) {
        const QString installed = QDir::cleanPath(cleaned + QStringLiteral("/../lib/halvora/") + name);
        if (QFileInfo(installed).isFile())
            return installed;
    }
    return QDir(cleaned).filePath(name);
#endif
}

QString configuredDevelopmentEngine() {
    const QString configured = QString::fromUtf8(HALVORA_DEVELOPMENT_ENGINE);
    return QDir::isAbsolutePath(configured) ? QDir::cleanPath(configured) : QString();
}

QString findOnSearchPath(const QString& name, const QString& searchPath) {
    QStringList folders;
    for (const QString& folder : searchPath.split(QDir::listSeparator())) {
        if (QDir::isAbsolutePath(folder))
            folders << folder;
    }
    // With no folder at all QStandardPaths would search PATH itself, relative entries included.
    if (folders.isEmpty())
        return {};
    return QStandardPaths::findExecutable(name, folders);
}

QString joinPath(const QString& base, const QString& relative) {
    if (base.isEmpty())
        return relative;
    if (base.endsWith(u'/'))
        return base + relative;
    return base + u'/' + relative;
}

std::optional<QString> firstExisting(const QStringList& candidates, const std::function<bool(const QString&)>& exists) {
    for (const QString& candidate : candidates) {
        if (exists(candidate))
            return candidate;
    }
    return std::nullopt;
}

} // namespace halvora::platform
