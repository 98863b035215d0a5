#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace halvora::test {

/// One call of org.freedesktop.Notifications.Notify as the service received it.
struct ReceivedNotification {
    QString appName;
    QString appIcon;
    QString summary;
    QString body;
    QVariantMap hints;
};

/// Stands in for the desktop's notification service on a bus, in its own connection.
class NotificationService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    /// Registers the service on the bus at address. With answer false it takes calls and never replies.
    NotificationService(const QString& address, bool answer = true);
    ~NotificationService() override;
    bool isRegistered() const { return m_registered; }
    QList<ReceivedNotification> received() const;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);

private:
    QString m_connectionName;
    bool m_answer;
    bool m_registered = false;
    mutable QMutex m_mutex;
    QList<ReceivedNotification> m_received;
};

} // namespace halvora::test
