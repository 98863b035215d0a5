/*
 * Queues calls in arrival order until serve supplies a dispatcher, then forwards each one with a
 * callback that emits replied under the call's id.
 */
#include "PageBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include "commands/CommandDispatcher.h"

namespace halvora::app {

PageBridge::PageBridge(QObject* parent)
    : QObject(parent) {}

void PageBridge::serve(commands::CommandDispatcher* dispatcher) {
    m_dispatcher = dispatcher;
    // The queue is emptied before the waiting calls are dispatched, each in its original order.
    const QList<PendingCall> waiting = std::exchange(m_waiting, {});
    for (const PendingCall& pending : waiting)
        dispatch(pending);
}

void PageBridge::call(const QString& callId, const QString& name, const QJsonValue& arguments) {
    PendingCall pending{callId, name, arguments};
    if (!m_dispatcher) {
        m_waiting.append(std::move(pending));
        return;
    }
    dispatch(pending);
}

void PageBridge::dispatch(const PendingCall& pending) {
    // The guard drops any reply that arrives after the bridge is deleted.
    QPointer<PageBridge> self(this);
    const QString callId = pending.callId;
    m_dispatcher->invoke(pending.name, pending.arguments, [self, callId](const commands::CommandReply& reply) {
        if (self)
            emit self->replied(
                callId, reply.ok,
                QString::fromUtf8(QJsonDocument(QJsonArray{reply.value}).toJson(QJsonDocument::Compact)));
    });
}

} // namespace halvora::app
