/*
 * Runs a TCP proxy on a thread of its own. When the thread starts, it creates the server, a 20 ms
 * timer and a shared list of client–upstream socket pairs; each new client gets an upstream socket
 * to the target port. On each tick the timer moves at most one slice of the rate per direction,
 * shared by all links in list order, adds what it moved to the atomic counters the test reads, and
 * drops pairs whose two sides have ended. The constructor blocks until the server has tried to
 * listen, and the destructor stops the thread.
 */
#include "ThrottlingProxy.h"

#include <list>
#include <memory>

#include <QHostAddress>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace halvora::test {

namespace {

using namespace std::chrono_literals;

// The link is opened this often for a slice of its rate.
constexpr auto kSlice = 20ms;
// What a socket takes from the system before it waits for the link: the sender is held back.
constexpr qint64 kReadBuffer = 64 * 1024;

// QPointer becomes null when a socket is deleted, which pass and the closed check treat as an
// ended side.
struct Link {
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> server;
};

// Moves at most budget bytes from one side to the other; closes the other side once this one has
// ended and everything it sent has passed.
qint64 pass(QTcpSocket* from, QTcpSocket* to, qint64 budget) {
    if (!from || !to)
        return 0;
    // With no budget left this reads nothing, so later links wait for the next tick.
    const QByteArray data = from->read(std::min(budget, from->bytesAvailable()));
    if (!data.isEmpty())
        to->write(data);
    // The close is passed on only after the buffer is drained, so data sent before the end still
    // arrives.
    if (from->state() == QAbstractSocket::UnconnectedState && from->bytesAvailable() == 0)
        to->disconnectFromHost();
    return data.size();
}

} // namespace

ThrottlingProxy::ThrottlingProxy(quint16 targetPort, qint64 bytesPerSecond)
    : m_rate(bytesPerSecond) {
    // Released by the thread once listen has been tried, so port() is set when the constructor
    // returns.
    QSemaphore listening;
    QObject::connect(&m_thread, &QThread::started, [this, targetPort, &listening] {
        auto* server = new QTcpServer();
        auto* clock = new QTimer(server);
        auto links = std::make_shared<std::list<Link>>();
        QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
        QObject::connect(server, &QTcpServer::newConnection, server, [server, links, targetPort] {
            while (QTcpSocket* client = server->nextPendingConnection()) {
                auto* upstream = new QTcpSocket(server);
                client->setParent(server);
                // A small Qt buffer leaves the rest in the system, so TCP flow control slows the
                // real sender instead of the proxy reading everything at once.
                client->setReadBufferSize(kReadBuffer);
                upstream->setReadBufferSize(kReadBuffer);
                upstream->connectToHost(QHostAddress(QHostAddress::LocalHost), targetPort);
                links->push_back({client, upstream});
            }
        });
        QObject::connect(clock, &QTimer::timeout, server, [this, links] {
            // At 100000 bytes per second this is 100000 × 20 / 1000 = 2000 bytes per tick each
            // way. A rate below 50 would give 0, which is raised to 1 so traffic still moves.
            const qint64 slice = std::max<qint64>(1, m_rate * kSlice.count() / 1000);
            qint64 up = slice;
            qint64 down = slice;
            // up and down are shared by all links, so the rate caps all connections together, and
            // links early in the list are served first.
            for (auto link = links->begin(); link != links->end();) {
                const qint64 sent = pass(link->client, link->server, up);
                const qint64 received = pass(link->server, link->client, down);
                up -= sent;
                down -= received;
                m_up += sent;
                m_down += received;
                const auto closed = [](QTcpSocket* socket) {
                    return !socket ||
                           (socket->state() == QAbstractSocket::UnconnectedState && socket->bytesAvailable() == 0);
                };
                // A pair is removed only when both sides have ended and have nothing left to read.
                if (closed(link->client) && closed(link->server)) {
                    if (link->client)
                        link->client->deleteLater();
                    if (link->server)
                        link->server->deleteLater();
                    link = links->erase(link);
                } else {
                    ++link;
                }
            }
        });
        clock->start(kSlice);
        if (server->listen(QHostAddress::LocalHost, 0))
            m_port = server->serverPort();
        listening.release();
    });
    m_thread.start();
    listening.tryAcquire(1, 10000);
}

ThrottlingProxy::~ThrottlingProxy() {
    m_thread.quit();
    // Quitting ends the event loop; the finished connection made in the constructor then deletes
    // the server together with its timer and sockets.
    m_thread.wait(10000);
}

} // namespace halvora::test
