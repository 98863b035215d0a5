#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "base/ChannelMessages.h"

class QLocalSocket;

namespace halvora::platform {

/// The application's private local channel: its own user's processes send it one message (see
/// base/ChannelMessages.h) and get one reply. No other user reaches it.
/// Linux: a socket file in a folder that only the user can enter ($XDG_RUNTIME_DIR/halvora, else
/// the configuration folder itself), and each peer's user is checked (SO_PEERCRED) on both sides.
/// Windows: a local named pipe whose name holds the user's account.

/// What a channel server allows its peers. A peer is its own user's process, but a stuck or faulty
/// one must not grow the server or keep others out.
struct ChannelLimits {
    /// The longest message, without its line end; a longer one closes the connection.
    qsizetype maxMessageBytes = static_cast<qsizetype>(base::defaultMaxMessageBytes);
    /// How long a message may take to arrive, from its first byte (or, for a connection's first
    /// message, from the connection); a connection that stalls in one is closed.
    std::chrono::milliseconds stallTimeout = std::chrono::seconds(10);
    /// How many connections are served at once; one more is closed as soon as it is accepted.
    int maxConnections = 8;
};

/// The channel's name for a configuration folder: "halvora-" and a hash of the folder's absolute path.
QString channelName(const QString& configDir);

/// Where the channel of a configuration folder is, one per folder: its name holds a hash of the
/// folder's absolute path, so that instances over different folders never answer each other.
/// Creates the private folder that holds it.
/// @return the address to listen at or to send to, or why there can be none.
std::expected<QString, QString> channelAddress(const QString& configDir);

/// Replies to a message; it may be called later than the handler returns, on the server's thread.
/// Once the connection is gone it does nothing.
using ChannelResponder = std::function<void(const QByteArray& reply)>;

/// Handles one message of a connection. A connection's next message is read only once this one
/// has its reply.
using ChannelHandler = std::function<void(const QByteArray& message, const ChannelResponder& respond)>;

/// Serves the channel on the thread it lives on.
class ChannelServer : public QObject {
    Q_OBJECT
public:
    explicit ChannelServer(ChannelHandler handler, ChannelLimits limits = {}, QObject* parent = nullptr);
    ~ChannelServer() override;

    /// Listens at address. Whatever is at the address is replaced: the caller holds the claim to it
    /// (the instance's lock), so what is there was left by a process that ended.
    /// @return nothing, or the system error text.
    std::expected<void, QString> listen(const QString& address);

    /// The connections being served now.
    int connectionCount() const { return m_connections; }

private:
    class Listener;
    class Connection;

    // Takes a connection that the listener accepted from a peer of this user.
    void serve(QLocalSocket* socket);

    ChannelHandler m_handler;
    ChannelLimits m_limits;
    std::unique_ptr<Listener> m_listener;
    int m_connections = 0;
};

/// Why a request got no reply.
enum class ChannelFailure {
    /// Nothing listens at the address (yet): no socket, or nobody accepts.
    NotListening,
    /// The server closed the connection without a reply (at its connection limit, or refusing).
    Closed,
    /// The server took the request but did not reply in time.
    NoReply,
    /// The address is held by another user.
    Stranger,
};

struct ChannelError {
    ChannelFailure failure;
    QString text;
};

/// Sends one message and waits at most wait, in all, for its reply. Blocks; needs no event loop or
/// application object, so that a second launch can hand over before Qt starts.
/// @return the reply without its line end.
std::expected<QByteArray, ChannelError> sendOnChannel(const QString& address, const QByteArray& message,
                                                      std::chrono::milliseconds wait,
                                                      qsizetype maxReplyBytes = base::defaultMaxMessageBytes);

} // namespace halvora::platform
