/*
 * Runs hidden children on Windows by handing standard strings to win32::runHidden. Its result or
 * failure is mapped back to ProcessOutput or ProcessError, with the same timeout text as on Linux.
 */
#include "platform/Process.h"

#include <QProcess>

#include "platform/SystemError.h"
#include "platform/win32/ChildProcess.h"

namespace halvora::platform {

std::expected<ProcessOutput, ProcessError> runHidden(const QString& program, const QStringList& arguments,
                                                     const std::optional<QByteArray>& input,
                                                     std::chrono::milliseconds timeLimit, const QString& who) {
    std::vector<std::string> items;
    // QString::toStdString encodes each argument as UTF-8.
    for (const QString& argument : arguments)
        items.push_back(argument.toStdString());
    std::optional<std::string> bytes;
    if (input)
        bytes = input->toStdString();
    const auto run = win32::runHidden(program.toStdString(), items, bytes, timeLimit);
    if (!run) {
        // A timeout gets the shared noAnswerText; any other failure becomes system error text.
        if (run.error().kind == win32::ChildFailure::Kind::TimedOut)
            return std::unexpected(ProcessError{ProcessError::Kind::TimedOut, noAnswerText(who, timeLimit)});
        return std::unexpected(
            ProcessError{ProcessError::Kind::NotStarted, systemErrorText(static_cast<int>(run.error().error))});
    }
    return ProcessOutput{static_cast<quint32>(run->exitCode), QByteArray::fromStdString(run->standardOutput),
                         QByteArray::fromStdString(run->standardError)};
}

void endConsoleChild(QProcess& child, std::chrono::milliseconds endWait) {
    if (child.state() == QProcess::NotRunning)
        return;
    // Killed without first being asked to end, then waited for at most endWait.
    child.kill();
    child.waitForFinished(int(endWait.count()));
}

} // namespace halvora::platform
