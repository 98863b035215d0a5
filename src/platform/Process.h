#pragma once

#include <chrono>
#include <expected>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

namespace halvora::platform {

/// What a finished child process left: its exit code (never judged here) and both output streams.
struct ProcessOutput {
    quint32 exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

/// Why a run gave no output: a kind that callers may branch on, and the text to show.
struct ProcessError {
    enum class Kind {
        /// The program could not be started; the text is the system error text.
        NotStarted,
        /// The child was still running at the time limit and has been ended; the text is noAnswerText().
        TimedOut,
    };
    Kind kind = Kind::NotStarted;
    QString text;
};

/// How long a child may run by default before it is ended.
inline constexpr std::chrono::milliseconds kDefaultRunTimeLimit = std::chrono::seconds(60);

/// What a run that reached its time limit reports: who + " did not answer within 60 seconds".
QString noAnswerText(const QString& who, std::chrono::milliseconds timeLimit);

/// Runs a program with its arguments as separate items and no window, waits for it to exit and
/// reads both output streams to their end together. Standard input is empty unless input is
/// given, in which case it is written to the child and then closed.
/// A bare program name is looked up on the search path.
/// A child that has not ended when timeLimit is up is killed, and the run fails with
/// noAnswerText(who, timeLimit) (ProcessError::Kind::TimedOut).
/// @return the output, or why there is none.
std::expected<ProcessOutput, ProcessError> runHidden(const QString& program, const QStringList& arguments,
                                                     const std::optional<QByteArray>& input = std::nullopt,
                                                     std::chrono::milliseconds timeLimit = kDefaultRunTimeLimit,
                                                     const QString& who = QStringLiteral("The program"));

/// Ends a console child that a QProcess runs, and waits at most endWait for each step. On Linux
/// it is asked first (SIGTERM, which lets it free what it holds, a listening port say) and killed
/// only if it stays; on Windows it is killed at once: QProcess::terminate() there only posts
/// WM_CLOSE, which a console program never reads.
void endConsoleChild(QProcess& child, std::chrono::milliseconds endWait);

} // namespace halvora::platform
