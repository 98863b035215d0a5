#include "platform/Process.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include "platform/SystemError.h"

namespace halvora::platform {

namespace {

// How long a killed child may take to be gone; the kernel ends it at once.
constexpr std::chrono::milliseconds kKillWait{5000};

// Why a program path cannot be executed, as execve would say it; 0 when it can.
int executableError(const QByteArray& path) {
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return errno;
    if (S_ISDIR(info.st_mode))
        return EACCES;
    if (::access(path.constData(), X_OK) != 0)
        return errno;
    return 0;
}

// QProcess reports a failed start only as its own text, without the error number, so the program
// is resolved here first the way execvp would: a name with a slash is taken as a path, a bare name
// is searched on PATH, where a match that cannot be executed is remembered and the search goes on.
std::expected<QString, int> resolveProgram(const QString& program) {
    if (program.isEmpty())
        return std::unexpected(ENOENT);
    if (program.contains(QLatin1Char('/'))) {
        if (const int error = executableError(QFile::encodeName(program)))
            return std::unexpected(error);
        return program;
    }
    QString searchPath = qEnvironmentVariable("PATH");
    if (searchPath.isNull())
        searchPath = QStringLiteral("/bin:/usr/bin");
    int lastError = ENOENT;
    for (const QString& folder : searchPath.split(QLatin1Char(':'))) {
        // An empty entry means the current directory.
        const QString candidate = QDir(folder.isEmpty() ? QStringLiteral(".") : folder).filePath(program);
        const int error = executableError(QFile::encodeName(candidate));
        if (error == 0)
            return candidate;
        if (error != ENOENT && error != ENOTDIR)
            lastError = error;
    }
    return std::unexpected(lastError);
}

} // namespace

namespace {

ProcessError notStarted(const QString& text) {
    return {ProcessError::Kind::NotStarted, text};
}

} // namespace

std::expected<ProcessOutput, ProcessError> runHidden(const QString& program, const QStringList& arguments,
                                                     const std::optional<QByteArray>& input,
                                                     std::chrono::milliseconds timeLimit, const QString& who) {
    const auto resolved = resolveProgram(program);
    if (!resolved)
        return std::unexpected(notStarted(systemErrorText(resolved.error())));

    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    if (!input)
        process.setStandardInputFile(QProcess::nullDevice());
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeLimit;
    const auto msLeft = [&] {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return int(std::clamp<qint64>(left.count(), 0, std::numeric_limits<int>::max()));
    };
    process.start(*resolved, arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted(msLeft())) {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(int(kKillWait.count()));
            return std::unexpected(ProcessError{ProcessError::Kind::TimedOut, noAnswerText(who, timeLimit)});
        }
        // The program changed between the check and the start, or the system refused the process.
        const int error = executableError(QFile::encodeName(*resolved));
        return std::unexpected(notStarted(error != 0 ? systemErrorText(error) : process.errorString()));
    }
    if (input) {
        process.write(*input);
        // The channel closes once everything is written, which waitForFinished drives.
        process.closeWriteChannel();
    }
    // Both output channels are read into their buffers while waiting, so a child that fills one
    // pipe cannot block. waitForFinished may return early (on an interrupted wait), so the deadline
    // decides, not its answer.
    while (process.state() != QProcess::NotRunning && msLeft() > 0)
        process.waitForFinished(msLeft());
    if (process.state() != QProcess::NotRunning) {
        // A child that never ends would hold the driver's lock for ever; SIGKILL cannot be refused.
        process.kill();
        process.waitForFinished(int(kKillWait.count()));
        return std::unexpected(ProcessError{ProcessError::Kind::TimedOut, noAnswerText(who, timeLimit)});
    }

    ProcessOutput output;
    output.standardOutput = process.readAllStandardOutput();
    output.standardError = process.readAllStandardError();
    // A child ended by a signal has no exit code; report it as a shell would (128 + signal), which
    // every caller sees as a failure.
    if (process.exitStatus() == QProcess::CrashExit)
        output.exitCode = 128u + static_cast<quint32>(process.exitCode());
    else
        output.exitCode = static_cast<quint32>(process.exitCode());
    return output;
}

void endConsoleChild(QProcess& child, std::chrono::milliseconds endWait) {
    if (child.state() == QProcess::NotRunning)
        return;
    child.terminate();
    if (!child.waitForFinished(int(endWait.count()))) {
        child.kill();
        child.waitForFinished(int(endWait.count()));
    }
}

} // namespace halvora::platform
