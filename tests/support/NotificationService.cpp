/*
 * A fake notification service that registers on a bus under a connection of its own, records each
 * Notify call under a mutex, and can withhold replies to act as a service that never answers.
 */
#include "NotificationService.h"

#include <QDBusMessage>
#include <QMutexLocker>
#include <QUuid>

namespace halvora::test {

NotificationService::NotificationService(const QString& address, bool answer)
    : m_connectionName(QUuid::createUuid().toString())
    , m_answer(answer) {
    // The unique connection name lets the destructor disconnect just this connection.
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
    // The delayed reply is never sent, so the caller gets no answer.
    if (!m_answer)
        setDelayedReply(true); // and never reply
    // The returned id is the number of calls so far: the first gets 1.
    return uint(m_received.size());
}

} // namespace halvora::test
