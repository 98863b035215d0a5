#include "platform/EngineProcesses.h"

#include "platform/PowerShell.h"

namespace halvora::platform {

QString regexEscape(const QString& text) {
    static const QString special = QStringLiteral("\\.+*?()|[]{}^$#&-~");
    QString escaped;
    escaped.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c))
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

QString windowsEngineStopScript(const QString& accountId) {
    // Escaped for the regular expression first, then quoted for PowerShell's single-quoted string.
    return QStringLiteral("Get-CimInstance Win32_Process -Filter \"Name='Halvora-Engine.exe' OR "
                          "Name='Halvora-Engine-x86_64-pc-windows-msvc.exe'\" | Where-Object { $_.CommandLine "
                          "-match '") +
           powershellQuoted(regexEscape(accountId)) + QStringLiteral(":' } | Invoke-CimMethod -MethodName Terminate");
}

} // namespace halvora::platform
