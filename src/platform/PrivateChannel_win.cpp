/*
 * Windows side of the private channel. The address is a pipe name derived from the channel name.
 * The server waits for clients on a thread of its own, one pipe instance at a time. A connected
 * handle reaches the server's thread through a queued call, which wraps it in a QLocalSocket and
 * passes it to serve(). The Listener owns the thread and a stop event, and its destructor sets the
 * event and joins the thread. A client frames its message and leaves the send and the reply to
 * win32::sendOnPipe.
 */
#include "platform/PrivateChannel.h"

#include <thread>

#include <QLocalSocket>
#include <QMetaObject>
#include <QPointer>

#include "platform/win32/OwnedHandle.h"
#include "platform/win32/PrivatePipe.h"

namespace halvora::platform {

namespace {

// After an instance of the pipe cannot be made, the listener rests this long before it tries again.
constexpr DWORD retryRestMs = 100;

// Maps each pipe failure to the channel failure of the same name.
ChannelFailure channelFailureOf(win32::PipeFailure failure) {
    switch (failure) {
    case win32::PipeFailure::NotListening:
        return ChannelFailure::NotListening;
    case win32::PipeFailure::Closed:
        return ChannelFailure::Closed;
    case win32::PipeFailure::NoReply:
        return ChannelFailure::NoReply;
    case win32::PipeFailure::Stranger:
        return ChannelFailure::Stranger;
    }
    // Reached only for a value outside the enumeration.
    return ChannelFailure::Closed;
}

} // namespace

std::expected<QString, QString> channelAddress(const QString& configDir) {
    // Any failure of privatePipeName is passed on as its text.
    const auto name = win32::privatePipeName(channelName(configDir).toStdString());
    if (!name)
        return std::unexpected(QString::fromStdString(name.error()));
    return QString::fromStdWString(*name);
}

// Waits for clients on a thread of its own, one pipe instance at a time, and hands each connected
// instance whose client runs as this user to the server's thread, where Qt reads and writes it.
class ChannelServer::Listener {
public:
    Listener(ChannelServer* server, std::wstring name, win32::OwnedHandle firstInstance)
        : m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        // The server is held as a QPointer, so the queued call can tell whether the server has
        // been deleted in the meantime.
        m_thread = std::thread([this, server = QPointer<ChannelServer>(server), name = std::move(name),
                                pipe = std::move(firstInstance)]() mutable {
            for (;;) {
                if (!pipe) {
                    // Later instances are made with false; only the one made in listen() passes
                    // true.
                    auto made = win32::createPipeInstance(name, false);
                    if (!made) {
                        // Rests retryRestMs between attempts, but ends at once when stop is set.
                        if (WaitForSingleObject(m_stop.get(), retryRestMs) == WAIT_OBJECT_0)
                            return;
                        continue;
                    }
                    pipe = std::move(*made);
                }
                // Checked before each wait, so a stop that comes between clients ends the loop.
                if (WaitForSingleObject(m_stop.get(), 0) == WAIT_OBJECT_0)
                    return;
                // A wait that fails or is stopped, or a client of another user, drops this
                // instance, and the next pass makes a fresh one.
                if (!win32::waitForPipeClient(pipe.get(), m_stop.get()) || !win32::pipeClientIsThisUser(pipe.get())) {
                    pipe.reset();
                    continue;
                }
                // From here the queued call owns the handle and must either close it or pass it
                // on.
                const HANDLE connected = pipe.release();
                QMetaObject::invokeMethod(
                    server.data(),
                    [server, connected] {
                        auto* socket = new QLocalSocket;
                        // If the server is gone or the socket refuses the handle, the handle is
                        // closed here.
                        if (!server || !socket->setSocketDescriptor(reinterpret_cast<qintptr>(connected))) {
                            CloseHandle(connected);
                            delete socket;
                            return;
                        }
                        server->serve(socket);
                    },
                    Qt::QueuedConnection);
            }
        });
    }
    ~Listener() {
        // Setting the event wakes the thread whether it is waiting for a client or resting; join
        // then waits for the loop to return.
        SetEvent(m_stop.get());
        m_thread.join();
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

private:
    win32::OwnedHandle m_stop;
    std::thread m_thread;
};

// Here, where the listener is known.
ChannelServer::ChannelServer(ChannelHandler handler, ChannelLimits limits, QObject* parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_limits(limits) {}

ChannelServer::~ChannelServer() = default;

std::expected<void, QString> ChannelServer::listen(const QString& address) {
    // Destroying any earlier listener stops and joins its thread before a new first instance is
    // made.
    m_listener.reset();
    const std::wstring name = address.toStdWString();
    // The first instance is made here, so that a pipe that another process holds already is
    // reported now.
    auto first = win32::createPipeInstance(name, true);
    if (!first)
        return std::unexpected(QString::fromStdString(first.error()));
    m_listener = std::make_unique<Listener>(this, name, std::move(*first));
    return {};
}

std::expected<QByteArray, ChannelError> sendOnChannel(const QString& address, const QByteArray& message,
                                                      std::chrono::milliseconds wait, qsizetype maxReplyBytes) {
    // The message is framed with messageEnd; the reply is read only up to maxReplyBytes.
    const auto reply = win32::sendOnPipe(address.toStdWString(), (message + base::messageEnd).toStdString(), wait,
                                         static_cast<std::size_t>(maxReplyBytes));
    if (!reply)
        return std::unexpected(
            ChannelError{channelFailureOf(reply.error().failure), QString::fromStdString(reply.error().text)});
    return QByteArray::fromStdString(*reply);
}

} // namespace halvora::platform
