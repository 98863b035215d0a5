#include "platform/EngineProcesses.h"

#include <algorithm>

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

QStringList windowsCommandLineArguments(const QString& commandLine) {
    QStringList arguments;
    qsizetype i = 0;
    const qsizetype size = commandLine.size();
    const auto isBlank = [](QChar c) { return c == u' ' || c == u'\t'; };

    // The program name: no backslash rules, quotes only group.
    QString program;
    if (i < size && commandLine[i] == u'"') {
        ++i;
        while (i < size && commandLine[i] != u'"')
            program += commandLine[i++];
        if (i < size)
            ++i;
    } else {
        while (i < size && !isBlank(commandLine[i]))
            program += commandLine[i++];
    }
    arguments.append(program);

    for (;;) {
        while (i < size && isBlank(commandLine[i]))
            ++i;
        if (i >= size)
            break;
        QString argument;
        bool quoted = false;
        while (i < size && (quoted || !isBlank(commandLine[i]))) {
            if (commandLine[i] == u'\\') {
                qsizetype backslashes = 0;
                while (i < size && commandLine[i] == u'\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < size && commandLine[i] == u'"') {
                    argument += QString(backslashes / 2, u'\\');
                    if (backslashes % 2 == 1) {
                        argument += u'"';
                        ++i;
                    }
                    // An even count leaves the quote to the quoting rule below.
                } else {
                    argument += QString(backslashes, u'\\');
                }
                continue;
            }
            if (commandLine[i] == u'"') {
                if (quoted && i + 1 < size && commandLine[i + 1] == u'"') {
                    argument += u'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            argument += commandLine[i++];
        }
        arguments.append(argument);
    }
    return arguments;
}

namespace {

const QStringList& shippedWindowsEngineNames() {
    static const QStringList names{QStringLiteral("Halvora-Engine.exe"),
                                   QStringLiteral("Halvora-Engine-x86_64-pc-windows-msvc.exe")};
    return names;
}

bool sameWindowsPath(const QString& a, const QString& b) {
    QString left = a;
    QString right = b;
    left.replace(u'/', u'\\');
    right.replace(u'/', u'\\');
    return left.compare(right, Qt::CaseInsensitive) == 0;
}

struct WindowsEngineMount {
    QString remote;
    QString mountPoint;
    std::optional<QString> configPath;
};

// What a Windows command line mounts, when one of the programs runs it: mount <remote> <mount point>,
// with --config <file> anywhere among the options.
std::optional<WindowsEngineMount> windowsEngineMount(const QString& commandLine, const QStringList& programNames) {
    const QStringList arguments = windowsCommandLineArguments(commandLine);
    QString program = arguments.front();
    program = program.mid(std::max(program.lastIndexOf(u'\\'), program.lastIndexOf(u'/')) + 1);
    if (!programNames.contains(program, Qt::CaseInsensitive))
        return std::nullopt;
    const qsizetype mount = arguments.indexOf(QStringLiteral("mount"), 1);
    if (mount < 0 || mount + 2 >= arguments.size())
        return std::nullopt;
    WindowsEngineMount found{arguments[mount + 1], arguments[mount + 2], std::nullopt};
    for (qsizetype a = 1; a < arguments.size(); ++a) {
        if (arguments[a] == QStringLiteral("--config") && a + 1 < arguments.size())
            found.configPath = arguments[++a];
        else if (arguments[a].startsWith(QStringLiteral("--config=")))
            found.configPath = arguments[a].mid(9);
    }
    return found;
}

bool isOnLetter(const WindowsEngineMount& mount, const QString& letter) {
    const QString drive = letter + u':';
    return mount.mountPoint.compare(drive, Qt::CaseInsensitive) == 0 ||
           mount.mountPoint.compare(drive + u'\\', Qt::CaseInsensitive) == 0;
}

} // namespace

bool isAccountsWindowsDrive(const QStringList& engineCommandLines, const QString& letter, const QString& remote,
                            const QString& configPath) {
    for (const QString& commandLine : engineCommandLines) {
        const auto mount = windowsEngineMount(commandLine, shippedWindowsEngineNames());
        if (mount && isOnLetter(*mount, letter) && mount->remote.compare(remote, Qt::CaseInsensitive) == 0 &&
            mount->configPath && sameWindowsPath(*mount->configPath, configPath))
            return true;
    }
    return false;
}

std::optional<QString> windowsDriveRemote(const QStringList& engineCommandLines, const QString& letter) {
    for (const QString& commandLine : engineCommandLines) {
        const auto mount = windowsEngineMount(commandLine, shippedWindowsEngineNames());
        if (mount && isOnLetter(*mount, letter))
            return mount->remote;
    }
    return std::nullopt;
}

std::optional<QString> windowsEngineMountPoint(const QString& commandLine, const QString& remote,
                                               const QString& configPath, const QStringList& programNames) {
    const auto mount = windowsEngineMount(commandLine, programNames);
    if (!mount || mount->remote.compare(remote, Qt::CaseInsensitive) != 0 || !mount->configPath ||
        !sameWindowsPath(*mount->configPath, configPath))
        return std::nullopt;
    return mount->mountPoint;
}

QString windowsEngineSearchScript() {
    return QStringLiteral("Get-CimInstance Win32_Process -Filter \"Name='Halvora-Engine.exe' OR "
                          "Name='Halvora-Engine-x86_64-pc-windows-msvc.exe'\" | ForEach-Object { $_.CommandLine }");
}

QString windowsEngineStopScript(const QString& accountId) {
    // Escaped for the regular expression first, then quoted for PowerShell's single-quoted string.
    return QStringLiteral("Get-CimInstance Win32_Process -Filter \"Name='Halvora-Engine.exe' OR "
                          "Name='Halvora-Engine-x86_64-pc-windows-msvc.exe'\" | Where-Object { $_.CommandLine "
                          "-match '") +
           powershellQuoted(regexEscape(accountId)) + QStringLiteral(":' } | Invoke-CimMethod -MethodName Terminate");
}

} // namespace halvora::platform
