#pragma once

#include <QByteArray>
#include <QString>

namespace halvora::test {

/// The body of an engine script (after "#!/bin/sh") that writes its process id to pidFile and then
/// never ends nor answers: it keeps its output streams open and ignores SIGTERM, as a hung engine does.
QByteArray neverEndingEngine(const QString& pidFile);

/// The process id a stand-in wrote to pidFile; 0 when it wrote none.
qint64 standInPid(const QString& pidFile);

/// Whether a process of this id has ended (and was reaped, or is a zombie nobody waits for).
bool processEnded(qint64 pid);

/// Ends the process of the id in pidFile, if it still runs: what a failing test started must not
/// outlive it.
void killStandIn(const QString& pidFile);

/// The body of a stand-in engine script (after "#!/bin/sh") that answers "lsd" with the given shell
/// commands, lists a Mega backend among the real engine's, and is the real engine for everything
/// else ("obscure", "config", "version"). Each run appends its
/// arguments, one a line, to argumentsLog, so a test can see what reached the command line.
QByteArray engineAnsweringLsd(const QByteArray& lsdCommands, const QString& argumentsLog);

/// Shell commands for engineAnsweringLsd: print to the error and output streams, then exit.
QByteArray lsdOutcome(const QByteArray& standardError, const QByteArray& standardOutput, int exitCode);

/// Shell commands for engineAnsweringLsd: create startedFile, then wait until releaseFile exists
/// (at most waitSeconds), then exit with 0.
QByteArray lsdHeldUntil(const QString& startedFile, const QString& releaseFile, int waitSeconds);

} // namespace halvora::test
