#include "platform/PowerShell.h"

namespace halvora::platform {

QString powershellQuoted(const QString& text) {
    // PowerShell ends a single-quoted string at the typographic single quotes too (as they come
    // from word processors), and takes any of them twice as one literal character.
    QString quoted;
    quoted.reserve(text.size() + 8);
    for (const QChar c : text) {
        quoted += c;
        if (isPowershellSingleQuote(c))
            quoted += c;
    }
    return quoted;
}

bool isPowershellSingleQuote(QChar c) {
    switch (c.unicode()) {
    case u'\'':
    case u'\u2018': // left single quotation mark
    case u'\u2019': // right single quotation mark
    case u'\u201A': // single low-9 quotation mark
    case u'\u201B': // single high-reversed-9 quotation mark
        return true;
    default:
        return false;
    }
}

QStringList powershellArguments(const QString& script) {
    return {QStringLiteral("-NoProfile"), QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"),
            QStringLiteral("-Command"), script};
}

} // namespace halvora::platform
