#include "PageBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "commands/CommandDispatcher.h"
#include "commands/DesktopAccess.h"
#include "main/DesktopFunctions.h"
#include "vfs/Failure.h"

namespace halvora::dashboard {

namespace {

QString asJsonText(const QJsonValue& value) {
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

} // namespace

PageBridge::PageBridge(QObject* parent)
    : QObject(parent) {}

void PageBridge::serve(Forward forward) {
    m_forward = std::move(forward);
    serveWaiting();
}

void PageBridge::serveDesktop(main::DesktopFunctions* desktop) {
    m_desktop = desktop;
    serveWaiting();
}

void PageBridge::serveWaiting() {
    // Calls keep their order: the first one that still cannot be served holds up the ones after it.
    while (!m_waiting.isEmpty() && canServe(m_waiting.first()))
        dispatch(m_waiting.takeFirst());
}

// The window's own functions are the rows of the desktop functions here; any other name, a refused
// one too, is the core's to answer.
bool PageBridge::isLocal(const QString& name) const {
    return commands::isDesktopName(name) && m_desktop &&
           m_desktop->table().access(name) == commands::DesktopAccess::Allowed;
}

bool PageBridge::canServe(const PendingCall& pending) const {
    return isLocal(pending.name) || (commands::isDesktopName(pending.name) ? bool(m_desktop) && m_forward : bool(m_forward));
}

void PageBridge::call(const QString& callId, const QString& name, const QJsonValue& arguments) {
    PendingCall pending{callId, name, arguments};
    if (!m_waiting.isEmpty() || !canServe(pending)) {
        m_waiting.append(std::move(pending));
        return;
    }
    dispatch(pending);
}

void PageBridge::sendEvent(const QString& name, const QJsonValue& payload) {
    emit event(name, asJsonText(payload));
}

std::function<void(const commands::CommandReply&)> PageBridge::replyTo(const QString& callId) {
    QPointer<PageBridge> self(this);
    return [self, callId](const commands::CommandReply& reply) {
        if (!self)
            return;
        if (reply.ok) {
            emit self->replied(callId, true, asJsonText(reply.value));
            return;
        }
        // The page branches on a failure's kind and shows its message.
        const QJsonObject failure{{QStringLiteral("kind"), vfs::failureKindName(reply.kind)},
                                  {QStringLiteral("message"), reply.value}};
        emit self->replied(callId, false, asJsonText(failure));
    };
}

void PageBridge::dispatch(const PendingCall& pending) {
    if (isLocal(pending.name))
        m_desktop->call(pending.name, pending.arguments, replyTo(pending.callId));
    else
        m_forward(pending.name, pending.arguments, replyTo(pending.callId));
}

} // namespace halvora::dashboard
