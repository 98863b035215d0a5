#pragma once

#include <expected>
#include <optional>

#include <QString>
#include <QStringList>

namespace halvora::platform {

/// One process, told apart from a later process that reuses its id by its start time.
struct ProcessIdentity {
    qint64 pid = 0;
    /// The start time as the system reports it (Linux: clock ticks after boot; Windows: the creation
    /// time in 100-nanosecond units).
    quint64 startTime = 0;
};

/// Starts an engine mount that outlives this process: a direct child in a session of its own,
/// standard input and output from and to nothing, and its error stream in errorLogPath, which is
/// created or emptied (its folder must exist). The process is reaped as soon as it ends.
/// environment: "NAME=value" items the engine gets on top of this process's environment (replacing a
/// variable of the same name). Secrets go there, never into the arguments: any local user can read a
/// process's command line.
/// @return the process, or the system error text when it cannot be started.
std::expected<ProcessIdentity, QString> startMountProcess(const QString& program, const QStringList& arguments,
                                                          const QString& errorLogPath,
                                                          const QStringList& environment = {});

/// The start time of a process, or nothing when there is no process with that id.
std::optional<quint64> processStartTime(qint64 pid);

/// Whether the process has ended, looked up in the system's process list (a process of an earlier
/// run of the application too). Reaps nothing.
bool hasExited(const ProcessIdentity& process);

/// Asks the process to end (SIGTERM). Does nothing when it has already ended.
void terminateProcess(const ProcessIdentity& process);

/// Ends the process at once (SIGKILL). Does nothing when it has already ended.
void killProcess(const ProcessIdentity& process);

} // namespace halvora::platform
