/*
 * Reads Windows engine command lines to tell which remote each engine process mounts, where, and
 * with which configuration file. windowsEngineMount splits a command line and checks the program's
 * file name against the given names. It then takes the two words after the first mount and the
 * last --config value. The public functions filter those results by drive letter, remote and
 * configuration path, comparing without regard to case.
 */
#include "platform/EngineProcesses.h"

#include <algorithm>

#include "base/WindowsCommandText.h"
#include "platform/StdText.h"

namespace halvora::platform {

namespace {

const QStringList& shippedWindowsEngineNames() {
    static const QStringList names{QStringLiteral("Halvora-Engine.exe"),
                                   QStringLiteral("Halvora-Engine-x86_64-pc-windows-msvc.exe")};
    return names;
}

// Paths compare equal whatever their case and separator, so C:/Users/x.conf matches
// c:\Users\X.conf; nothing else is normalized, so a relative form does not match an absolute one.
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
    const QStringList arguments = toQStringList(base::windowsCommandLineArguments(commandLine.toStdString()));
    // Keeps only the file name after the last backslash or slash; lastIndexOf gives -1 when there
    // is neither, so the whole word is kept.
    QString program = arguments.front();
    program = program.mid(std::max(program.lastIndexOf(u'\\'), program.lastIndexOf(u'/')) + 1);
    if (!programNames.contains(program, Qt::CaseInsensitive))
        return std::nullopt;
    // Only the first mount after the program counts. For "Halvora-Engine.exe mount acct: X:" mount
    // is 1 and the size is 4, so the remote is acct: and the mount point is X:; with fewer than
    // two words after mount there is nothing.
    const qsizetype mount = arguments.indexOf(QStringLiteral("mount"), 1);
    if (mount < 0 || mount + 2 >= arguments.size())
        return std::nullopt;
    WindowsEngineMount found{arguments[mount + 1], arguments[mount + 2], std::nullopt};
    // Each --config overwrites the one before, so the last one wins; the spaced form skips its
    // value so that the value is not read as an option.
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
        // A mount without any --config never counts as the account's.
        if (mount && isOnLetter(*mount, letter) && mount->remote.compare(remote, Qt::CaseInsensitive) == 0 &&
            mount->configPath && sameWindowsPath(*mount->configPath, configPath))
            return true;
    }
    return false;
}

std::optional<QString> windowsDriveRemote(const QStringList& engineCommandLines, const QString& letter) {
    for (const QString& commandLine : engineCommandLines) {
        const auto mount = windowsEngineMount(commandLine, shippedWindowsEngineNames());
        // The first command line that mounts on the letter decides, whatever its configuration.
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

} // namespace halvora::platform
