#include "auth/oauth2/LoopbackListener.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "platform/LoopbackSocket.h"
#include "platform/SystemError.h"

namespace halvora::auth::oauth2 {

namespace {

QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Unknown";
    }
}

/// The target of a request line "METHOD SP target SP HTTP/x.y", or nothing when the line is not one.
std::optional<QByteArray> requestTarget(const QByteArray& head) {
    const QByteArray line = head.left(head.indexOf("\r\n"));
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() != 3 || parts[0].isEmpty() || parts[1].isEmpty() || !parts[2].startsWith("HTTP/"))
        return std::nullopt;
    return parts[1];
}

} // namespace

QByteArray httpResponse(const HttpAnswer& answer) {
    QByteArray response = "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reasonPhrase(answer.status) + "\r\n";
    if (!answer.contentType.isEmpty())
        response += "Content-Type: " + answer.contentType + "\r\n";
    response += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    return response + answer.body;
}

/// The open connections of a listener and what serve() is waiting for.
class LoopbackListener::Connections {
public:
    Connections(QTcpServer& server, ConnectionLimits limits)
        : m_server(server)
        , m_limits(limits) {}

    ~Connections() { dropAll(); }

    /// Takes waiting connections while fewer than the limit are open.
    void acceptWaiting() {
        if (!m_server.isListening())
            return;
        while (openCount() < m_limits.openLimit && m_server.hasPendingConnections()) {
            QTcpSocket* socket = m_server.nextPendingConnection();
            if (!socket)
                break;
            adopt(socket);
        }
        if (openCount() >= m_limits.openLimit)
            m_server.pauseAccepting();
        else
            m_server.resumeAccepting();
    }

    /// Deletes the sockets whose connection has ended; never called from one of their own signals.
    void reapClosed() {
        for (auto it = m_states.begin(); it != m_states.end();) {
            if (it->second.closed && it->first != m_finished) {
                delete it->first;
                it = m_states.erase(it);
            } else {
                ++it;
            }
        }
    }

    void dropAll() {
        for (auto& [socket, state] : m_states) {
            socket->disconnect();
            socket->abort();
            delete socket;
        }
        m_states.clear();
        m_finished = nullptr;
    }

    /// Lets the finishing answer reach the browser: waits, within the read limit, until the browser
    /// has closed its connection.
    void deliverFinished() {
        if (!m_finished)
            return;
        QTcpSocket* socket = std::exchange(m_finished, nullptr);
        QDeadlineTimer limit(m_limits.readLimit);
        while (socket->state() != QAbstractSocket::UnconnectedState && !limit.hasExpired()) {
            if (socket->waitForReadyRead(static_cast<int>(std::max<qint64>(1, limit.remainingTime()))))
                socket->readAll();
            else if (socket->state() != QAbstractSocket::UnconnectedState && socket->bytesToWrite() > 0)
                socket->waitForBytesWritten(10);
        }
    }

    const LoopbackListener::RequestHandler* handler = nullptr;
    QEventLoop* loop = nullptr;

private:
    struct State {
        QByteArray received;
        std::unique_ptr<QTimer> limit;
        bool answered = false;
        bool closed = false;
    };

    int openCount() const {
        int count = 0;
        for (const auto& [socket, state] : m_states)
            count += state.closed ? 0 : 1;
        return count;
    }

    void adopt(QTcpSocket* socket) {
        State& state = m_states[socket];
        state.limit = std::make_unique<QTimer>();
        state.limit->setSingleShot(true);
        QObject::connect(state.limit.get(), &QTimer::timeout, socket, [this, socket] { onReadLimit(socket); });
        state.limit->start(m_limits.readLimit);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadable(socket); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] { onClosed(socket); });
        // Data may have come with the connection.
        if (socket->bytesAvailable() > 0)
            onReadable(socket);
    }

    void onReadable(QTcpSocket* socket) {
        State& state = m_states[socket];
        const QByteArray data = socket->readAll();
        if (state.answered)
            return;
        state.received += data;
        const qsizetype headEnd = state.received.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (state.received.size() > m_limits.sizeLimit)
                answer(socket, {431, "text/plain", "Request Header Fields Too Large"}, false);
            return;
        }
        if (headEnd + 4 > m_limits.sizeLimit) {
            answer(socket, {431, "text/plain", "Request Header Fields Too Large"}, false);
            return;
        }
        const std::optional<QByteArray> target = requestTarget(state.received.left(headEnd + 2));
        if (!target) {
            answer(socket, {400, "text/plain", "Bad Request"}, false);
            return;
        }
        if (!handler) {
            answer(socket, {404, "text/plain", "Not Found"}, false);
            return;
        }
        const Handled handled = (*handler)(*target);
        answer(socket, handled.answer, handled.finished);
    }

    void answer(QTcpSocket* socket, const HttpAnswer& response, bool finished) {
        State& state = m_states[socket];
        state.answered = true;
        // Once the answer is out, only the sending side is closed: what the client still sends is read
        // and dropped until it closes (or its read limit ends), because closing a socket with unread
        // data resets the connection, and a reset can destroy the answer before the client reads it.
        const auto finishSending = [socket] {
            if (socket->bytesToWrite() == 0)
                platform::shutdownSending(socket->socketDescriptor());
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, finishSending);
        socket->write(httpResponse(response));
        socket->flush();
        finishSending();
        if (finished && !m_finished) {
            m_finished = socket;
            if (loop)
                loop->exit(static_cast<int>(ServeEnd::Finished));
        }
    }

    void onReadLimit(QTcpSocket* socket) {
        State& state = m_states[socket];
        if (!state.answered && !state.received.isEmpty()) {
            answer(socket, {408, "text/plain", "Request Timeout"}, false);
            // The answer gets one more read limit to leave.
            state.limit->start(m_limits.readLimit);
            return;
        }
        socket->abort();
    }

    void onClosed(QTcpSocket* socket) {
        State& state = m_states[socket];
        state.closed = true;
        state.limit->stop();
        // Closing here frees a place for a waiting connection; the socket itself is deleted later.
        QTimer::singleShot(0, &m_server, [this] {
            reapClosed();
            acceptWaiting();
        });
    }

    QTcpServer& m_server;
    ConnectionLimits m_limits;
    std::map<QTcpSocket*, State> m_states;
    QTcpSocket* m_finished = nullptr;
};

LoopbackListener::LoopbackListener(std::unique_ptr<QTcpServer> server, ConnectionLimits limits)
    : m_server(std::move(server))
    , m_connections(std::make_unique<Connections>(*m_server, limits)) {
    QObject::connect(m_server.get(), &QTcpServer::newConnection, m_server.get(),
                     [this] { m_connections->acceptWaiting(); });
}

LoopbackListener::~LoopbackListener() {
    stop();
}

std::expected<std::unique_ptr<LoopbackListener>, QString> LoopbackListener::start(quint16 port,
                                                                                  ConnectionLimits limits) {
    const QString prefix = QStringLiteral("Failed to start server: ");
    // A command's thread is a plain thread; an event loop gives it the event dispatcher that the
    // server's socket notifier needs.
    { QEventLoop makesDispatcher; }
    const auto descriptor = platform::listenOnLoopback(port);
    if (!descriptor)
        return std::unexpected(prefix + platform::systemErrorText(descriptor.error()));
    auto server = std::make_unique<QTcpServer>();
    if (!server->setSocketDescriptor(*descriptor)) {
        platform::closeLoopbackSocket(*descriptor);
        return std::unexpected(prefix + server->errorString());
    }
    return std::unique_ptr<LoopbackListener>(new LoopbackListener(std::move(server), limits));
}

std::expected<LoopbackListener::ServeEnd, QString>
LoopbackListener::serve(const RequestHandler& handler, QDeadlineTimer deadline, std::chrono::milliseconds slice) {
    constexpr int acceptFailed = -1;
    QEventLoop loop;
    QTimer sliceTimer;
    QObject::connect(&sliceTimer, &QTimer::timeout, &loop, [&] {
        m_connections->reapClosed();
        if (deadline.hasExpired())
            loop.exit(static_cast<int>(ServeEnd::DeadlineReached));
    });
    const auto acceptError =
        QObject::connect(m_server.get(), &QTcpServer::acceptError, &loop, [&] { loop.exit(acceptFailed); });
    sliceTimer.start(slice);

    m_connections->handler = &handler;
    m_connections->loop = &loop;
    // Taken inside the loop, so that a request that completes at once can end it.
    QTimer::singleShot(0, &loop, [this] { m_connections->acceptWaiting(); });
    const int end = loop.exec();
    m_connections->handler = nullptr;
    m_connections->loop = nullptr;
    QObject::disconnect(acceptError);

    if (end == acceptFailed)
        return std::unexpected(QStringLiteral("Server error: ") + m_server->errorString());
    if (end == static_cast<int>(ServeEnd::Finished)) {
        m_server->close();
        m_connections->deliverFinished();
        return ServeEnd::Finished;
    }
    return ServeEnd::DeadlineReached;
}

void LoopbackListener::stop() {
    m_server->close();
    m_connections->dropAll();
}

} // namespace halvora::auth::oauth2
