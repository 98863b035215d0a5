#include "platform/PowerShell.h"

#include "base/WindowsCommandText.h"
#include "platform/StdText.h"

namespace halvora::platform {

QString powershellQuoted(const QString& text) {
    return QString::fromStdString(base::powershellQuoted(text.toStdString()));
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
    return toQStringList(base::powershellArguments(script.toStdString()));
}

} // namespace halvora::platform
