#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

class QTcpServer;

namespace halvora::auth::oauth2 {

/// One response of the listener. Every response also carries "Cache-Control: no-store" and
/// "Connection: close".
struct HttpAnswer {
    int status = 200;
    /// Left out of the response when empty.
    QByteArray contentType;
    QByteArray body;
};

/// How much one connection may take of the listener. A connection that sends nothing (browsers open
/// such speculative connections), a request that never ends and a huge request are cut off, so none
/// of them keeps the real redirect from being answered.
struct ConnectionLimits {
    /// How long a connection may take from its opening until its request is complete.
    std::chrono::milliseconds readLimit{5000};
    /// The most bytes a request line and its headers may take.
    qsizetype sizeLimit = 8 * 1024;
    /// The most connections open at once; more wait in the system's queue until one closes.
    int openLimit = 16;
};

/// A small HTTP/1.1 server on 127.0.0.1 that receives the browser's redirect at the end of a sign-in.
/// It answers every complete request it reads exactly once and closes the connection. It belongs to
/// the thread that starts it and serves only while that thread is in serve(); connections are read
/// side by side there, on one local event loop.
class LoopbackListener {
public:
    /// What the listener does with a complete request: the answer, and whether it was the one awaited.
    struct Handled {
        HttpAnswer answer;
        bool finished = false;
    };
    /// Called with the request target exactly as sent (path and query).
    using RequestHandler = std::function<Handled(const QByteArray& target)>;

    enum class ServeEnd { Finished = 1, DeadlineReached = 2 };

    /// Listens on 127.0.0.1:port.
    /// @return the listener, or "Failed to start server: " followed by the system's error text.
    static std::expected<std::unique_ptr<LoopbackListener>, QString> start(quint16 port, ConnectionLimits limits = {});

    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    /// Answers requests through handler until it says finished (that answer is delivered before this
    /// returns, within the read limit) or until the deadline, which is looked at every slice.
    /// @return how the wait ended, or "Server error: " and the text when accepting connections fails.
    std::expected<ServeEnd, QString> serve(const RequestHandler& handler, QDeadlineTimer deadline,
                                           std::chrono::milliseconds slice = std::chrono::seconds(1));

    /// Stops listening and drops every open connection. Also done when the listener goes away.
    void stop();

private:
    class Connections;

    LoopbackListener(std::unique_ptr<QTcpServer> server, ConnectionLimits limits);

    std::unique_ptr<QTcpServer> m_server;
    std::unique_ptr<Connections> m_connections;
};

/// The bytes of a complete response with the listener's fixed headers.
QByteArray httpResponse(const HttpAnswer& answer);

} // namespace halvora::auth::oauth2
