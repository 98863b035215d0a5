#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include "vfs/Failure.h"

namespace halvora::main {

/// The messages between the core and the dashboard it started: one compact JSON object a line
/// (base/ChannelMessages.h), on the dashboard's standard input from the core and on its standard
/// output to the core. The pipes are the two processes' own: no other process reaches them, they
/// take any number of calls at once, and each side sees the other end when it goes.
///
/// From the dashboard:
/// - {"call":"<name>","arguments":<json>,"id":<n>}: a call of the page, for the core to run;
/// - {"ready":true}: the window exists and requests for it are answered from now on;
/// - {"shown":<n>}: the window asked for by request n is shown;
/// - {"visible":<bool>}: whether the window is on the screen now (shown and not minimized).
/// From the core:
/// - {"reply":<n>,"ok":<bool>,"value":<json>}: the reply to call n, as the core's command table gave it; a
///   failure adds "kind": its kind's name (vfs::failureKindName());
/// - {"event":"<name>","payload":<json>}: an event of the core for the page;
/// - {"show":<n>}: a request for the window.
struct DashboardMessage {
    enum class Kind { Call, Ready, Shown, Visible, Reply, Event, Show, Invalid };
    Kind kind = Kind::Invalid;
    qint64 id = 0;
    /// The call's or the event's name.
    QString name;
    /// The call's arguments, the reply's value or the event's payload.
    QJsonValue value;
    /// Whether a reply is a success; whether the window is visible.
    bool ok = false;
    /// A failed reply's kind; Other for a name this side does not know.
    vfs::FailureKind failureKind = vfs::FailureKind::Other;

    static DashboardMessage call(qint64 id, const QString& name, const QJsonValue& arguments);
    static DashboardMessage ready();
    static DashboardMessage shown(qint64 id);
    static DashboardMessage visible(bool onScreen);
    static DashboardMessage reply(qint64 id, bool ok, const QJsonValue& value,
                                  vfs::FailureKind failureKind = vfs::FailureKind::Other);
    static DashboardMessage event(const QString& name, const QJsonValue& payload);
    static DashboardMessage show(qint64 id);

    /// The message as it goes on the pipe, without its line end.
    QByteArray encode() const;
    /// A message read from the pipe; Invalid when it is none of the above.
    static DashboardMessage decode(const QByteArray& text);
};

/// The longest message on the pipes, without its line end: a reply may carry a long list.
inline constexpr qsizetype maxDashboardMessageBytes = 16 * 1024 * 1024;

} // namespace halvora::main
