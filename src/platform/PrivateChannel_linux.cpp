#include "platform/PrivateChannel.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/Files.h"
#include "platform/SystemError.h"

namespace halvora::platform {

namespace {

// After a failed accept that is not "nothing waiting" (out of descriptors, say), the listener rests
// this long instead of being woken at once for the same connection.
constexpr std::chrono::milliseconds acceptRest{100};

// Closes a descriptor when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd;
};

// The socket address of a path, or nothing when the path is too long for one.
std::optional<sockaddr_un> socketAddress(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
    return address;
}

QString tooLongText(const QString& path) {
    return QStringLiteral("The path of the channel %1 is too long for a local socket").arg(path);
}

// Whether the process at the other end of a connection runs as this process's user.
bool peerIsThisUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == ::geteuid();
}

// A folder for the channel that only this user can enter: made if missing, and refused when it is
// someone else's or open to others (a link to one counts as not private).
std::expected<QString, QString> privateFolder(const QString& path) {
    if (auto made = makePrivateDirectory(path); !made)
        return std::unexpected(made.error());
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::unexpected(systemErrorText(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return std::unexpected(QStringLiteral("The folder %1 is not private to this user").arg(path));
    return path;
}

std::expected<QString, QString> addressIn(const QString& folder, const QString& name) {
    const auto made = privateFolder(folder);
    if (!made)
        return made;
    const QString address = QDir(folder).filePath(name);
    if (!socketAddress(address))
        return std::unexpected(tooLongText(address));
    return address;
}

std::chrono::milliseconds remaining(std::chrono::steady_clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
}

// Waits for events on a descriptor until the deadline. @return whether they came.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(remaining(deadline).count()));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

} // namespace

std::expected<QString, QString> channelAddress(const QString& configDir) {
    const QString name = channelName(configDir);
    // The runtime folder is the user's own and goes with the session; without it, the configuration
    // folder (private already) holds the socket. A socket's path is short (108 bytes): where the
    // configuration folder's is too long, a folder of the user's own in the temporary folder.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        if (auto address = addressIn(QFile::decodeName(runtime) + QStringLiteral("/halvora"), name))
            return address;
    }
    if (auto address = addressIn(QDir::cleanPath(QDir(configDir).absolutePath()), name))
        return address;
    return addressIn(QDir(QDir::tempPath()).filePath(QStringLiteral("halvora-%1").arg(::geteuid())), name);
}

// The listening socket: accepts every waiting connection when it is woken, and hands on those of
// this user's processes.
class ChannelServer::Listener {
public:
    Listener(int fd, ChannelServer* server)
        : m_fd(fd)
        , m_server(server)
        , m_notifier(fd, QSocketNotifier::Read) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, server, [this] { acceptWaiting(); });
    }
    ~Listener() { ::close(m_fd); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    void acceptWaiting() {
        for (;;) {
            const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (connection < 0) {
                const int error = errno;
                if (error == EINTR || error == ECONNABORTED)
                    continue;
                if (error != EAGAIN && error != EWOULDBLOCK) {
                    m_notifier.setEnabled(false);
                    QTimer::singleShot(acceptRest, m_server, [this] { m_notifier.setEnabled(true); });
                }
                return;
            }
            if (!peerIsThisUser(connection)) {
                ::close(connection);
                continue;
            }
            auto* socket = new QLocalSocket;
            if (!socket->setSocketDescriptor(connection)) {
                ::close(connection);
                delete socket;
                continue;
            }
            m_server->serve(socket);
        }
    }

    int m_fd;
    ChannelServer* m_server;
    QSocketNotifier m_notifier;
};

// Here, where the listener is known.
ChannelServer::ChannelServer(ChannelHandler handler, ChannelLimits limits, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_limits(limits) {}

ChannelServer::~ChannelServer() = default;

std::expected<void, QString> ChannelServer::listen(const QString& address) {
    m_listener.reset();
    const auto socketPath = socketAddress(address);
    if (!socketPath)
        return std::unexpected(tooLongText(address));
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return std::unexpected(systemErrorText(errno));
    ::unlink(socketPath->sun_path);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&*socketPath), sizeof *socketPath) != 0)
        return std::unexpected(systemErrorText(errno));
    // The folder keeps others out already; the socket itself says the same.
    ::chmod(socketPath->sun_path, 0600);
    if (::listen(fd.get(), SOMAXCONN) != 0)
        return std::unexpected(systemErrorText(errno));
    m_listener = std::make_unique<Listener>(fd.release(), this);
    return {};
}

std::expected<QByteArray, ChannelError> sendOnChannel(const QString& address, const QByteArray& message,
                                                      std::chrono::milliseconds wait, qsizetype maxReplyBytes) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const auto socketPath = socketAddress(address);
    if (!socketPath)
        return std::unexpected(ChannelError{ChannelFailure::NotListening, tooLongText(address)});
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return std::unexpected(ChannelError{ChannelFailure::NotListening, systemErrorText(errno)});
    // A local connection is made or refused at once; with a full queue it is refused (EAGAIN).
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*socketPath), sizeof *socketPath) != 0)
        return std::unexpected(ChannelError{ChannelFailure::NotListening, systemErrorText(errno)});
    if (!peerIsThisUser(fd.get()))
        return std::unexpected(
            ChannelError{ChannelFailure::Stranger, QStringLiteral("The channel %1 is another user's").arg(address)});

    const ChannelError closed{ChannelFailure::Closed,
                              QStringLiteral("The channel %1 closed the connection").arg(address)};
    const ChannelError noReply{ChannelFailure::NoReply,
                               QStringLiteral("The channel %1 did not reply in time").arg(address)};
    const QByteArray framed = message + base::messageEnd;
    for (qsizetype sent = 0; sent < framed.size();) {
        const ssize_t count =
            ::send(fd.get(), framed.constData() + sent, static_cast<std::size_t>(framed.size() - sent), MSG_NOSIGNAL);
        if (count >= 0) {
            sent += count;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return std::unexpected(closed);
        if (!waitFor(fd.get(), POLLOUT, deadline))
            return std::unexpected(noReply);
    }

    QByteArray reply;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::recv(fd.get(), buffer, sizeof buffer, 0);
        if (count > 0) {
            reply.append(buffer, count);
            if (const qsizetype end = reply.indexOf(base::messageEnd); end >= 0)
                return reply.left(end);
            if (reply.size() > maxReplyBytes)
                return std::unexpected(ChannelError{
                    ChannelFailure::NoReply, QStringLiteral("The channel %1 sent too long a reply").arg(address)});
            continue;
        }
        if (count == 0)
            return std::unexpected(closed);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return std::unexpected(closed);
        if (!waitFor(fd.get(), POLLIN, deadline))
            return std::unexpected(noReply);
    }
}

} // namespace halvora::platform
