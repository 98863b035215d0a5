/*
 * Subscribes on the system bus to logind's sleep signal and to NetworkManager's state changes, and
 * routes them to the slots that emit resumed() and reconnected(). The constructor decides once
 * whether both signals can arrive. Without a system bus it returns early, and listening stays
 * false.
 */
#include "platform/SystemEvents.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace halvora::platform {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");
const QString kNetworkManager = QStringLiteral("org.freedesktop.NetworkManager");
// Asking the bus whether NetworkManager runs never takes long; the bound keeps a stuck bus from
// holding the start.
constexpr int kBusTimeoutMs = 2000;

bool hasOwner(const QDBusConnection& bus, const QString& name) {
    QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << name;
    // Blocks for at most kBusTimeoutMs; an error reply or a timeout counts as no owner.
    const QDBusMessage reply = bus.call(ask, QDBus::Block, kBusTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toBool();
}

} // namespace

SystemEvents::SystemEvents(QObject* parent)
    : QObject(parent) {
    QDBusConnection bus = QDBusConnection::systemBus();
    // With no system bus, neither subscription is tried, so isListening() stays false.
    if (!bus.isConnected())
        return;
    const bool sleep =
        bus.connect(kLogin, QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
                    QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
    const bool network =
        bus.connect(kNetworkManager, QStringLiteral("/org/freedesktop/NetworkManager"), kNetworkManager,
                    QStringLiteral("StateChanged"), this, SLOT(onNetworkStateChanged(uint)));
    // Both subscriptions must have succeeded, and NetworkManager must hold its name on the bus;
    // only NetworkManager's presence is asked.
    m_listening = sleep && network && hasOwner(bus, kNetworkManager);
}

} // namespace halvora::platform
