/*
 * Finds the user's running engine mounts on Linux by scanning /proc. Each numeric entry other than
 * this process and owned by the same user id has its cmdline split into arguments.
 * engineMountPoint then checks the program name, the mount word, the configuration file and the
 * remote. A match is kept only when the process start time can be read, and it is paired with the
 * pid and the mount point.
 */
#include "platform/EngineProcesses.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Paths.h"

namespace halvora::platform {

namespace {

QStringList commandLineOf(const QString& pidDir) {
    QFile file(pidDir + QStringLiteral("/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    // Each argument in cmdline ends with a NUL; dropping the last one keeps split from adding an
    // empty argument, and an empty file gives an empty list.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList items;
    if (bytes.isEmpty())
        return items;
    for (const QByteArray& item : bytes.split('\0'))
        items << QString::fromLocal8Bit(item);
    return items;
}

bool sameFile(const QString& a, const QString& b) {
    if (a == b)
        return true;
    // Canonical paths resolve links and relative parts, but a missing file gives an empty
    // canonical path, and then only the identical string matches.
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

std::optional<QString> engineMountPoint(const QStringList& commandLine, const QString& remote,
                                        const QString& configPath, const QStringList& programNames) {
    // The program is matched by its file name with case, unlike the Windows check.
    if (commandLine.isEmpty() || !programNames.contains(QFileInfo(commandLine.front()).fileName()))
        return std::nullopt;
    bool mount = false;
    bool ourConfig = false;
    std::optional<QString> mountPoint;
    const QString configOption = QStringLiteral("--config");
    for (qsizetype i = 1; i < commandLine.size(); ++i) {
        const QString& argument = commandLine[i];
        const bool hasNext = i + 1 < commandLine.size();
        // Only the first mount word switches the mode; a later one may be the remote or the mount
        // point.
        if (!mount && argument == QStringLiteral("mount")) {
            mount = true;
        } else if (argument == configOption && hasNext) {
            // Each --config overwrites ourConfig, so the last one given decides.
            ourConfig = sameFile(commandLine[++i], configPath);
        } else if (argument.startsWith(configOption + u'=')) {
            // configOption.size() + 1 skips --config=.
            ourConfig = sameFile(argument.mid(configOption.size() + 1), configPath);
        } else if (mount && !mountPoint && argument.startsWith(remote, Qt::CaseInsensitive)) {
            // The remote, possibly with a path inside it, is followed by the mount point.
            mountPoint = hasNext ? commandLine[i + 1] : QString();
        }
    }
    // A remote given as the last argument leaves an empty mount point, which is still returned.
    if (!mount || !ourConfig || !mountPoint)
        return std::nullopt;
    return mountPoint;
}

std::vector<EngineMount> findEngineMounts(const QString& remote, const QString& configPath, const QString& enginePath) {
    const EngineFileNames shipped = engineFileNames();
    const QStringList programNames{shipped.shipped, shipped.target, QFileInfo(enginePath).fileName()};
    // Processes of other users are skipped by the owner of their /proc entry.
    const uid_t user = getuid();
    const qint64 self = getpid();

    std::vector<EngineMount> found;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (!numeric || pid == self)
            continue;
        const QString pidDir = proc.filePath(name);
        struct stat info {};
        if (::stat(QFile::encodeName(pidDir).constData(), &info) != 0 || info.st_uid != user)
            continue;
        const std::optional<QString> mountPoint =
            engineMountPoint(commandLineOf(pidDir), remote, configPath, programNames);
        if (!mountPoint)
            continue;
        // When the start time cannot be read, the mount is left out.
        if (const std::optional<quint64> startTime = processStartTime(pid))
            found.push_back({{pid, *startTime}, *mountPoint});
    }
    return found;
}

} // namespace halvora::platform
