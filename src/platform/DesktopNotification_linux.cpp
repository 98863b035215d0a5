#include "platform/DesktopNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>
#include <QVariantMap>

namespace halvora::platform {

void registerNotificationSender(const QString&, const QString&) {}

void showDesktopNotification(const DesktopNotification& notification, std::chrono::milliseconds replyTimeout) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString picture = QUrl::fromLocalFile(notification.picturePath).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("image-path"), picture}};
    call << notification.appName << quint32(0) << picture << notification.title << notificationMarkup(notification.body)
         << QStringList() << hints << qint32(-1);
    // The reply (the notification's id, or an error when no desktop shows notifications) is not
    // needed; waiting for it only keeps a hung notification service from holding us long.
    bus.call(call, QDBus::Block, int(replyTimeout.count()));
}

} // namespace halvora::platform
