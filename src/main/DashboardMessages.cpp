/*
 * Turns a DashboardMessage into the compact JSON text of one pipe line, and reads such a line
 * back. The named constructors fill the fields in the order kind, id, name, value, ok and, for a
 * reply, failure kind. encode writes only the keys of the message's kind. decode tries the kinds
 * in a fixed order (call, ready, shown, visible, reply, event, show) and takes the first whose
 * keys fit, so an object that carries the keys of several kinds reads as the earliest of them.
 * Text that is not a JSON object, or that fits no kind, reads as Invalid.
 */
#include "DashboardMessages.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace halvora::main {

namespace {

const QString callKey = QStringLiteral("call");
const QString argumentsKey = QStringLiteral("arguments");
const QString idKey = QStringLiteral("id");
const QString readyKey = QStringLiteral("ready");
const QString shownKey = QStringLiteral("shown");
const QString visibleKey = QStringLiteral("visible");
const QString replyKey = QStringLiteral("reply");
const QString okKey = QStringLiteral("ok");
// A reply's failure kind travels under the short key "kind", not under "failureKind".
const QString failureKindKey = QStringLiteral("kind");
const QString valueKey = QStringLiteral("value");
const QString eventKey = QStringLiteral("event");
const QString payloadKey = QStringLiteral("payload");
const QString showKey = QStringLiteral("show");

// An id must be a JSON number with no fraction. 7 passes. 7.5 fails because its double and integer
// readings differ. The string "7" fails because it is not a number.
bool isId(const QJsonValue& value) {
    return value.isDouble() && value.toDouble() == double(value.toInteger());
}

} // namespace

DashboardMessage DashboardMessage::call(qint64 id, const QString& name, const QJsonValue& arguments) {
    return {Kind::Call, id, name, arguments, false};
}

DashboardMessage DashboardMessage::ready() {
    return {Kind::Ready, 0, {}, {}, false};
}

DashboardMessage DashboardMessage::shown(qint64 id) {
    return {Kind::Shown, id, {}, {}, false};
}

DashboardMessage DashboardMessage::visible(bool onScreen) {
    return {Kind::Visible, 0, {}, {}, onScreen};
}

DashboardMessage DashboardMessage::reply(qint64 id, bool ok, const QJsonValue& value, vfs::FailureKind failureKind) {
    // A successful reply's kind is forced to Other, whatever the caller passed, so that encode and
    // a later decode agree on it.
    return {Kind::Reply, id, {}, value, ok, ok ? vfs::FailureKind::Other : failureKind};
}

DashboardMessage DashboardMessage::event(const QString& name, const QJsonValue& payload) {
    return {Kind::Event, 0, name, payload, false};
}

DashboardMessage DashboardMessage::show(qint64 id) {
    return {Kind::Show, id, {}, {}, false};
}

QByteArray DashboardMessage::encode() const {
    QJsonObject object;
    switch (kind) {
    case Kind::Call:
        object = {{callKey, name}, {argumentsKey, value}, {idKey, id}};
        break;
    case Kind::Ready:
        object = {{readyKey, true}};
        break;
    case Kind::Shown:
        object = {{shownKey, id}};
        break;
    case Kind::Visible:
        object = {{visibleKey, ok}};
        break;
    case Kind::Reply:
        object = {{replyKey, id}, {okKey, ok}, {valueKey, value}};
        // Only a failure writes its kind; decode reads a missing or unknown kind name as Other.
        if (!ok)
            object.insert(failureKindKey, vfs::failureKindName(failureKind));
        break;
    case Kind::Event:
        object = {{eventKey, name}, {payloadKey, value}};
        break;
    case Kind::Show:
        object = {{showKey, id}};
        break;
    // An Invalid message encodes as "{}", which decode in turn reads as Invalid.
    case Kind::Invalid:
        break;
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

DashboardMessage DashboardMessage::decode(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject object = document.object();
    // A call needs both a string name and an integer id; a call with no "arguments" key gets an
    // empty object rather than an undefined value.
    if (object.value(callKey).isString() && isId(object.value(idKey))) {
        const QJsonValue arguments = object.value(argumentsKey);
        return call(object.value(idKey).toInteger(), object.value(callKey).toString(),
                    arguments.isUndefined() ? QJsonValue(QJsonObject()) : arguments);
    }
    // Only the value true counts, so {"ready":false} falls through to the later kinds and ends as
    // Invalid.
    if (object.value(readyKey) == QJsonValue(true))
        return ready();
    if (isId(object.value(shownKey)))
        return shown(object.value(shownKey).toInteger());
    if (object.value(visibleKey).isBool())
        return visible(object.value(visibleKey).toBool());
    // A reply needs an integer id and a boolean ok; a missing value becomes null and a missing or
    // unknown kind name becomes Other.
    if (isId(object.value(replyKey)) && object.value(okKey).isBool())
        return reply(object.value(replyKey).toInteger(), object.value(okKey).toBool(),
                     object.value(valueKey).isUndefined() ? QJsonValue() : object.value(valueKey),
                     vfs::failureKindNamed(object.value(failureKindKey).toString()).value_or(vfs::FailureKind::Other));
    if (object.value(eventKey).isString())
        return event(object.value(eventKey).toString(),
                     object.value(payloadKey).isUndefined() ? QJsonValue() : object.value(payloadKey));
    if (isId(object.value(showKey)))
        return show(object.value(showKey).toInteger());
    return {};
}

} // namespace halvora::main
