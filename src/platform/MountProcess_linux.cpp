#include "platform/MountProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QFile>
#include <QScopeGuard>

#include "platform/SystemError.h"

extern char** environ;

namespace halvora::platform {

namespace {

struct ProcessStat {
    char state = '?';
    quint64 startTime = 0;
};

// Fields 3 (state) and 22 (start time) of /proc/<pid>/stat. The program name (field 2) may hold
// spaces and parentheses, so the fields are counted from the last ")".
std::optional<ProcessStat> readStat(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray text = file.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    constexpr qsizetype startTimeIndex = 22 - 3;
    if (fields.size() <= startTimeIndex || fields[0].isEmpty())
        return std::nullopt;
    bool ok = false;
    const quint64 startTime = fields[startTimeIndex].toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    return ProcessStat{fields[0].at(0), startTime};
}

// Whether the id still names this very process, finished or not.
bool sameProcess(const ProcessIdentity& process, const std::optional<ProcessStat>& stat) {
    return stat && stat->startTime == process.startTime;
}

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

// Reaps one child as soon as it ends, so that an engine that ends on its own leaves no zombie
// behind. It waits on that pid only: the children of QProcess and of anyone else are theirs to reap.
void reapWhenEnded(pid_t pid) {
    try {
        std::thread([pid] {
            siginfo_t info{};
            while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the child stays a zombie until we exit, which hasExited() still counts as ended.
    }
}

} // namespace

std::expected<ProcessIdentity, QString> startMountProcess(const QString& program, const QStringList& arguments,
                                                          const QString& errorLogPath, const QStringList& environment) {
    std::vector<QByteArray> items;
    items.push_back(QFile::encodeName(program));
    for (const QString& argument : arguments)
        items.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& item : items)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    // A file, not a pipe: the engine must keep running, and writing, after we are gone. A link at its
    // place is never followed: it could point the engine's messages into any file we may write.
    const QByteArray logPath = QFile::encodeName(errorLogPath);
    int log = ::open(logPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (log >= 0 && log <= STDERR_FILENO) {
        // Our own standard streams were closed: keep the log clear of the child's, which are set below.
        const int moved = ::fcntl(log, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        const int error = errno;
        ::close(log);
        log = moved;
        errno = error;
    }
    if (log < 0) {
        const int error = errno;
        if (error == ELOOP)
            return std::unexpected(
                QStringLiteral("The engine's log %1 is a link; remove it and try again.").arg(errorLogPath));
        return std::unexpected(
            QStringLiteral("Could not open the engine's log %1: %2").arg(errorLogPath, systemErrorText(error)));
    }
    const auto closeLog = qScopeGuard([log] { ::close(log); });

    SpawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, log, STDERR_FILENO);
    // Nothing of ours may stay open in the engine, above all no pipe another child's reader waits on.
    posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

    // Its own session: no signal meant for our terminal or process group reaches the engine.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    sigset_t allSignals;
    sigfillset(&allSignals);
    posix_spawnattr_setsigmask(&setup.attributes, &noSignals);
    posix_spawnattr_setsigdefault(&setup.attributes, &allSignals);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // Ours, less the variables the engine gets a value of its own for.
    std::vector<QByteArray> variables;
    for (const QString& item : environment)
        variables.push_back(item.toLocal8Bit());
    std::vector<char*> envp;
    for (char** inherited = environ; inherited && *inherited; ++inherited) {
        const std::string_view variable(*inherited);
        const bool replaced = std::ranges::any_of(variables, [&](const QByteArray& item) {
            const qsizetype equals = item.indexOf('=');
            return equals > 0 && variable.starts_with(std::string_view(item.constData(), size_t(equals) + 1));
        });
        if (!replaced)
            envp.push_back(*inherited);
    }
    for (QByteArray& item : variables)
        envp.push_back(item.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv.front(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (error != 0)
        return std::unexpected(systemErrorText(error));
    // The child is not reaped before we look: its entry stays readable even if it has ended already.
    const std::optional<ProcessStat> stat = readStat(pid);
    reapWhenEnded(pid);
    return ProcessIdentity{pid, stat ? stat->startTime : 0};
}

std::optional<quint64> processStartTime(qint64 pid) {
    const std::optional<ProcessStat> stat = readStat(pid);
    if (!stat)
        return std::nullopt;
    return stat->startTime;
}

bool hasExited(const ProcessIdentity& process) {
    const std::optional<ProcessStat> stat = readStat(process.pid);
    if (!sameProcess(process, stat))
        return true;
    // Ended, and not yet reaped by whoever reaps it (for our own children, the thread started with them).
    return stat->state == 'Z' || stat->state == 'X';
}

void terminateProcess(const ProcessIdentity& process) {
    if (!hasExited(process))
        ::kill(static_cast<pid_t>(process.pid), SIGTERM);
}

void killProcess(const ProcessIdentity& process) {
    if (!hasExited(process))
        ::kill(static_cast<pid_t>(process.pid), SIGKILL);
}

} // namespace halvora::platform
