#include "platform/PowerShell.h"

namespace halvora::platform {

QString powershellQuoted(const QString& text) {
    QString quoted = text;
    return quoted.replace(u'\'', QStringLiteral("''"));
}

QStringList powershellArguments(const QString& script) {
    return {QStringLiteral("-NoProfile"), QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"),
            QStringLiteral("-Command"), script};
}

} // namespace halvora::platform
