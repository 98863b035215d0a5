#pragma once

#include <functional>

#include <QHash>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include "base/ChannelMessages.h"

namespace halvora::commands {
struct CommandReply;
} // namespace halvora::commands

namespace halvora::main {
struct DashboardMessage;
} // namespace halvora::main

namespace halvora::dashboard {

/// The dashboard's link to the core that started it: the pipes on its standard input and output
/// (main/DashboardMessages.h). Its calls go out with an id and their replies come back by it; the
/// core's events and requests for the window come in. The link ends when the core closes the input
/// or ends.
class CoreLink : public QObject {
    Q_OBJECT
public:
    /// The standard streams, taken for the link before anything else could write to them
    /// (takeStandardStreams).
    struct Streams {
        int input = -1;
        int output = -1;
    };

    /// Takes the process's standard input and output for the link: from now on what anything else
    /// in the process writes to its standard output goes to its error stream, and its standard
    /// input reads nothing.
    static Streams takeStandardStreams();

    explicit CoreLink(Streams streams, QObject* parent = nullptr);

    /// Starts reading from the core.
    void start();

    /// Calls the core; reply is called exactly once, on this object's thread (with a failure when
    /// the core is gone).
    void call(const QString& name, const QJsonValue& arguments, std::function<void(const commands::CommandReply&)> reply);

    /// Tells the core that requests for the window are answered from now on.
    void sendReady();

    /// Tells the core that the window asked for by a request is shown.
    void answerShow(qint64 id);

    /// Tells the core whether the window is on the screen now.
    void sendVisible(bool visible);

signals:
    /// An event of the core for the page.
    void eventArrived(const QString& name, const QJsonValue& payload);
    /// The core asks for the window.
    void showRequested(qint64 id);
    /// The core closed the link or ended.
    void coreGone();

private:
    void received(const QByteArray& bytes);
    void ended();
    void send(const main::DashboardMessage& message);

    Streams m_streams;
    base::MessageReader m_reader;
    QHash<qint64, std::function<void(const commands::CommandReply&)>> m_pending;
    qint64 m_lastId = 0;
    bool m_gone = false;
};

} // namespace halvora::dashboard
