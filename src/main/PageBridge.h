#pragma once

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace halvora::commands {
class CommandDispatcher;
}

namespace halvora::app {

/// The object the page reaches over the web channel: it takes command calls and sends back one
/// reply for each. Calls that arrive before commands are served wait in order until then.
class PageBridge : public QObject {
    Q_OBJECT
public:
    explicit PageBridge(QObject* parent = nullptr);

    /// From now on calls go to the dispatcher, the waiting ones first.
    void serve(commands::CommandDispatcher* dispatcher);

    /// Runs a command. callId is the page's own key for the call and comes back with the reply.
    Q_INVOKABLE void call(const QString& callId, const QString& name, const QJsonValue& arguments);

signals:
    /// The outcome of one call: ok with the JSON result, or not ok with the failure text. The value
    /// travels as JSON text, an array that holds it, so that every JSON value arrives unchanged.
    void replied(const QString& callId, bool ok, const QString& valueJson);

private:
    struct PendingCall {
        QString callId;
        QString name;
        QJsonValue arguments;
    };
    void dispatch(const PendingCall& pending);

    QPointer<commands::CommandDispatcher> m_dispatcher;
    QList<PendingCall> m_waiting;
};

} // namespace halvora::app
