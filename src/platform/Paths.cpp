#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace halvora::platform {

QString resourceDirFor(const QString& executableDir) {
    // The layout that install rules and packages give a prefix: <prefix>/bin and <prefix>/share/halvora.
    const QString installed = QDir::cleanPath(executableDir + QStringLiteral("/../share/halvora"));
    return QFileInfo(installed).isDir() ? installed : executableDir;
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
