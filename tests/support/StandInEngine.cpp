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

} // namespace halvora::test
