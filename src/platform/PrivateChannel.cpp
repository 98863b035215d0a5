#include "platform/PrivateChannel.h"

#include <string_view>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

namespace halvora::platform {

namespace {

// How much of a connection's input is taken at a time; Qt buffers no more than this ahead of it.
constexpr qint64 readChunkBytes = 64 * 1024;

} // namespace

QString channelName(const QString& configDir) {
    const QByteArray key = QDir::cleanPath(QDir(configDir).absolutePath()).toUtf8();
    return QStringLiteral("halvora-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

// One peer's connection: reads its messages one at a time, hands each to the server's handler, and
// writes the reply. It ends when the peer goes, or when the peer breaks a limit.
class ChannelServer::Connection : public QObject {
public:
    Connection(QLocalSocket* socket, ChannelServer* server)
        : QObject(server)
        , m_server(server)
        , m_socket(socket)
        , m_reader(static_cast<std::size_t>(server->m_limits.maxMessageBytes)) {
        m_socket->setParent(this);
        m_socket->setReadBufferSize(readChunkBytes);
        m_stall.setSingleShot(true);
        m_stall.setInterval(server->m_limits.stallTimeout);
        connect(&m_stall, &QTimer::timeout, this, &Connection::end);
        connect(m_socket, &QLocalSocket::readyRead, this, &Connection::readMessages);
        connect(m_socket, &QLocalSocket::disconnected, this, &Connection::end);
        // A peer that connects and sends nothing holds a connection as one that stalls in a message.
        m_stall.start();
        readMessages();
    }

private:
    void readMessages() {
        while (!m_busy && !m_ended) {
            if (std::optional<std::string> message = m_reader.takeMessage()) {
                m_stall.stop();
                m_busy = true;
                const QPointer<Connection> self(this);
                m_server->m_handler(QByteArray::fromStdString(*message), [self](const QByteArray& reply) {
                    if (self)
                        self->reply(reply);
                });
                if (!self)
                    return;
                continue;
            }
            if (m_socket->bytesAvailable() == 0)
                break;
            const QByteArray chunk = m_socket->read(readChunkBytes);
            if (!m_reader.append(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())))) {
                end();
                return;
            }
        }
        if (!m_busy && !m_ended && m_reader.holdsPart() && !m_stall.isActive())
            m_stall.start();
    }

    void reply(const QByteArray& reply) {
        if (m_ended || !m_busy)
            return;
        m_socket->write(reply + base::messageEnd);
        m_busy = false;
        // What the peer sent meanwhile is read from the event loop, not inside the handler's call.
        QTimer::singleShot(0, this, &Connection::readMessages);
    }

    void end() {
        if (m_ended)
            return;
        m_ended = true;
        m_stall.stop();
        m_socket->disconnect(this);
        m_socket->abort();
        --m_server->m_connections;
        deleteLater();
    }

    ChannelServer* m_server;
    QLocalSocket* m_socket;
    base::MessageReader m_reader;
    QTimer m_stall;
    bool m_busy = false;
    bool m_ended = false;
};

void ChannelServer::serve(QLocalSocket* socket) {
    if (m_connections >= m_limits.maxConnections) {
        socket->abort();
        delete socket;
        return;
    }
    ++m_connections;
    new Connection(socket, this);
}

} // namespace halvora::platform
