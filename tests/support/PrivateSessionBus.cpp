/*
 * Starts its own dbus-daemon in the foreground and takes the address it prints; with activation
 * off it first writes a bus configuration without service folders to a temporary file, which the
 * destructor removes before ending the daemon.
 */
#include "PrivateSessionBus.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryFile>

namespace halvora::test {

PrivateSessionBus::PrivateSessionBus(bool activation) {
    QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address")};
    if (activation) {
        // --session uses the installed session configuration, whose service folders allow
        // activation.
        arguments.prepend(QStringLiteral("--session"));
    } else {
        // The session configuration without any service folder: nothing can be activated.
        QTemporaryFile config(QDir::tempPath() + QStringLiteral("/halvora-bus-XXXXXX.conf"));
        // Auto-remove is off so the file outlives this scope for the daemon to read; the
        // destructor deletes it.
        config.setAutoRemove(false);
        if (!config.open())
            return;
        config.write(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
        m_configPath = config.fileName();
        arguments.prepend(QStringLiteral("--config-file=") + m_configPath);
    }
    m_daemon.start(QStringLiteral("dbus-daemon"), arguments);
    if (!m_daemon.waitForStarted(10000))
        return;
    // The daemon prints its address once it listens; one that never does leaves no bus.
    const QDeadlineTimer deadline(std::chrono::seconds(10));
    while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running && !deadline.hasExpired())
        m_daemon.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    if (!m_daemon.canReadLine()) {
        qWarning("dbus-daemon printed no address within 10 s");
        return;
    }
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateSessionBus::~PrivateSessionBus() {
    if (!m_configPath.isEmpty())
        QFile::remove(m_configPath);
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    // SIGTERM first, then kill if the daemon has not ended within 10 s.
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(10000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
}

} // namespace halvora::test
