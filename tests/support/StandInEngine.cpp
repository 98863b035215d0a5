#include "StandInEngine.h"

#include <csignal>

#include <sys/types.h>

#include <QFile>

#include "TestFiles.h"

namespace halvora::test {

QByteArray neverEndingEngine(const QString& pidFile) {
    // exec keeps the id the script wrote, so ending that id ends the stand-in.
    return "trap '' TERM\necho $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 600\n";
}

qint64 standInPid(const QString& pidFile) {
    return readFile(pidFile).trimmed().toLongLong();
}

bool processEnded(qint64 pid) {
    if (pid <= 0)
        return true;
    if (::kill(pid_t(pid), 0) != 0)
        return true;
    // A zombie still answers kill(); its state in /proc says it has ended.
    const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close < 0 || stat.mid(close + 2, 1) == "Z";
}

void killStandIn(const QString& pidFile) {
    if (const qint64 pid = standInPid(pidFile); pid > 0 && !processEnded(pid))
        ::kill(pid_t(pid), SIGKILL);
}

namespace {

// A single-quoted shell word.
QByteArray quoted(const QByteArray& text) {
    QByteArray escaped = text;
    escaped.replace('\'', "'\\''");
    return '\'' + escaped + '\'';
}

} // namespace

QByteArray engineAnsweringLsd(const QByteArray& lsdCommands, const QString& argumentsLog) {
    // An engine built with the Mega backend, which Debian's is not; what it is asked about itself is not
    // logged, as it is not a run of the command's own.
    return "if [ \"$1\" = version ]; then exec /usr/bin/rclone version; fi\n"
           "if [ \"$1\" = help ] && [ \"$2\" = backends ]; then\n"
           "  /usr/bin/rclone help backends | sed '3i\\  mega         Mega'\n  exit 0\nfi\n"
           "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " +
           quoted(argumentsLog.toUtf8()) + "\necho --- >> " + quoted(argumentsLog.toUtf8()) +
           "\nif [ \"$1\" = lsd ]; then\n" + lsdCommands + "\nfi\nexec /usr/bin/rclone \"$@\"\n";
}

QByteArray lsdOutcome(const QByteArray& standardError, const QByteArray& standardOutput, int exitCode) {
    return "printf '%s' " + quoted(standardError) + " >&2\nprintf '%s' " + quoted(standardOutput) + "\nexit " +
           QByteArray::number(exitCode);
}

QByteArray lsdHeldUntil(const QString& startedFile, const QString& releaseFile, int waitSeconds) {
    return ": > " + quoted(startedFile.toUtf8()) + "\ni=0\nwhile [ ! -e " + quoted(releaseFile.toUtf8()) +
           " ] && [ $i -lt " + QByteArray::number(waitSeconds * 100) + " ]; do sleep 0.01; i=$((i+1)); done\nexit 0";
}

} // namespace halvora::test
