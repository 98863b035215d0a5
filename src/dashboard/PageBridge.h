#pragma once

#include <functional>

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace halvora::commands {
struct CommandReply;
} // namespace halvora::commands

namespace halvora::main {
class DesktopFunctions;
} // namespace halvora::main

namespace halvora::dashboard {

/// The object the page reaches over the web channel: it takes calls and sends back one reply for
/// each, and carries the core's events to the page. The window's own desktop functions run here;
/// every other call, commands and the core's desktop functions alike, goes to the core, and its
/// reply comes back unchanged. Calls that arrive before they can be served wait in order until then.
class PageBridge : public QObject {
    Q_OBJECT
public:
    /// Hands a call to the core; reply is called exactly once, on the event loop's thread.
    using Forward = std::function<void(const QString& name, const QJsonValue& arguments,
                                       std::function<void(const commands::CommandReply&)> reply)>;

    explicit PageBridge(QObject* parent = nullptr);

    /// From now on the core's calls go to forward, the waiting ones first.
    void serve(Forward forward);

    /// From now on the window's own functions go to desktop, the waiting ones first.
    void serveDesktop(main::DesktopFunctions* desktop);

    /// Runs a command or a desktop function. callId is the page's own key for the call and comes back
    /// with the reply.
    Q_INVOKABLE void call(const QString& callId, const QString& name, const QJsonValue& arguments);

    /// Hands an event of the core to the page.
    void sendEvent(const QString& name, const QJsonValue& payload);

signals:
    /// The outcome of one call: ok with the JSON result, or not ok with the failure, an object of its
    /// "kind" (vfs::failureKindName()) and its "message", the text shown to the user. The value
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
    bool isLocal(const QString& name) const;
    bool canServe(const PendingCall& pending) const;
    void dispatch(const PendingCall& pending);
    void serveWaiting();
    std::function<void(const commands::CommandReply&)> replyTo(const QString& callId);

    Forward m_forward;
    QPointer<main::DesktopFunctions> m_desktop;
    QList<PendingCall> m_waiting;
};

} // namespace halvora::dashboard
