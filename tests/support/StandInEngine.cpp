#include "StandInEngine.h"

namespace halvora::test {

namespace {

// A single-quoted shell word.
QByteArray quoted(const QByteArray& text) {
    QByteArray escaped = text;
    escaped.replace('\'', "'\\''");
    return '\'' + escaped + '\'';
}

} // namespace

QByteArray engineAnsweringLsd(const QByteArray& lsdCommands, const QString& argumentsLog) {
    return "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + quoted(argumentsLog.toUtf8()) + "\necho --- >> " +
           quoted(argumentsLog.toUtf8()) + "\nif [ \"$1\" = lsd ]; then\n" + lsdCommands +
           "\nfi\nexec /usr/bin/rclone \"$@\"\n";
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
