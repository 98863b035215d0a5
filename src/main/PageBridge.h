#pragma once

#include <functional>

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace halvora::commands {
class CommandDispatcher;
struct CommandReply;
} // namespace halvora::commands

namespace halvora::app {

class DesktopFunctions;

/// The object the page reaches over the web channel: it takes calls and sends back one reply for
/// each, and carries the core's events to the page. Names under a reserved prefix ("window|",
/// "app|", ...) go to the desktop functions, never to the command table. Calls that arrive before
/// they can be served wait in order until then.
class PageBridge : public QObject {
    Q_OBJECT
public:
    explicit PageBridge(QObject* parent = nullptr);

    /// From now on commands go to the dispatcher, the waiting ones first.
    void serve(commands::CommandDispatcher* dispatcher);

    /// From now on desktop functions go to desktop, the waiting ones first.
    void serveDesktop(DesktopFunctions* desktop);

    /// Runs a command or a desktop function. callId is the page's own key for the call and comes back
    /// with the reply.
    Q_INVOKABLE void call(const QString& callId, const QString& name, const QJsonValue& arguments);

    /// Hands an event of the core to the page.
    void sendEvent(const QString& name, const QJsonValue& payload);

signals:
    /// The outcome of one call: ok with the JSON result, or not ok with the failure text. The value
    /// travels as JSON text, an array that holds it, so that every JSON value arrives unchanged.
    void replied(const QString& callId, bool ok, const QString& valueJson);

    /// An event of the core; the payload travels as replied's value does.
    void event(const QString& name, const QString& payloadJson);

private:
    struct PendingCall {
        QString callId;
        QString name;
        QJsonValue arguments;
    };
    bool canServe(const PendingCall& pending) const;
    void dispatch(const PendingCall& pending);
    void serveWaiting();
    std::function<void(const commands::CommandReply&)> replyTo(const QString& callId);

    QPointer<commands::CommandDispatcher> m_dispatcher;
    QPointer<DesktopFunctions> m_desktop;
    QList<PendingCall> m_waiting;
};

} // namespace halvora::app
