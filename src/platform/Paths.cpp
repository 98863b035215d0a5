#include "platform/Paths.h"

namespace halvora::platform {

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
