/*
 * Runs the real engine as a child process, waits for it within the limit, and returns its exit
 * code and both output streams.
 */
#include "RealEngine.h"

#include <QProcess>

namespace halvora::test {

QString EngineRun::output() const {
    return standardOutput + standardError;
}

EngineRun runEngine(const QStringList& arguments, std::chrono::milliseconds limit) {
    QProcess engine;
    engine.start(QString(kRealEngine), arguments);
    if (!engine.waitForStarted(10000))
        return {-1, engine.errorString(), {}};
    if (!engine.waitForFinished(int(limit.count()))) {
        engine.kill();
        engine.waitForFinished(10000);
        qWarning("rclone %s did not end within %lld ms and was ended", qPrintable(arguments.join(u' ')),
                 static_cast<long long>(limit.count()));
    }
    // A crash or a kill at the limit yields -1, since exitCode means nothing after an abnormal
    // exit.
    return {engine.exitStatus() == QProcess::NormalExit ? engine.exitCode() : -1,
            QString::fromUtf8(engine.readAllStandardError()), QString::fromUtf8(engine.readAllStandardOutput())};
}

} // namespace halvora::test
