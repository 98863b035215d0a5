#include "NotificationService.h"

#include <algorithm>

#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryFile>
#include <QUuid>

namespace halvora::test {

PrivateSessionBus::PrivateSessionBus(bool activation) {
    QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address")};
    if (activation) {
        arguments.prepend(QStringLiteral("--session"));
    } else {
        // The session configuration without any service folder: nothing can be activated.
        QTemporaryFile config(QDir::tempPath() + QStringLiteral("/halvora-bus-XXXXXX.conf"));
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
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(10000)) {
        m_daemon.kill();
        m_daemon.waitForFinished(10000);
    }
}

NotificationService::NotificationService(const QString& address, bool answer)
    : m_connectionName(QUuid::createUuid().toString())
    , m_answer(answer) {
    QDBusConnection bus = QDBusConnection::connectToBus(address, m_connectionName);
    m_registered =
        bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots) &&
        bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

NotificationService::~NotificationService() {
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QList<ReceivedNotification> NotificationService::received() const {
    QMutexLocker lock(&m_mutex);
    return m_received;
}

uint NotificationService::Notify(const QString& appName, uint, const QString& appIcon, const QString& summary,
                                 const QString& body, const QStringList&, const QVariantMap& hints, int) {
    QMutexLocker lock(&m_mutex);
    m_received.append({appName, appIcon, summary, body, hints});
    if (!m_answer)
        setDelayedReply(true); // and never reply
    return uint(m_received.size());
}

} // namespace halvora::test
