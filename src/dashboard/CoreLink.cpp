/*
 * Links the dashboard to the core over copies of its standard input and output. A detached thread
 * reads raw chunks and queues them to the object's thread. There the message reader splits them
 * into framed messages: replies resolve pending calls by id, and events and show requests become
 * signals. Each outgoing call gets the next id and waits in the pending table. Once ended runs the
 * link stays gone: waiting callbacks and later calls get the same failure reply, and sends and
 * incoming data are dropped.
 */
#include "CoreLink.h"

#include <cerrno>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

#include <QPointer>

#include "commands/CommandDispatcher.h"
#include "main/DashboardMessages.h"

namespace halvora::dashboard {

namespace {

#ifdef Q_OS_WIN
int duplicate(int fd) {
    return ::_dup(fd);
}
int duplicateTo(int fd, int to) {
    return ::_dup2(fd, to);
}
int readSome(int fd, char* buffer, unsigned size) {
    return ::_read(fd, buffer, size);
}
int writeSome(int fd, const char* bytes, unsigned size) {
    return ::_write(fd, bytes, size);
}
int openNothing() {
    return ::_open("NUL", _O_RDONLY);
}
void closeFd(int fd) {
    ::_close(fd);
}
#else
// Copies to the lowest free descriptor from 3 up, with close-on-exec set, so the copy never lands
// on 0, 1 or 2, which are redirected next.
int duplicate(int fd) {
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
}
int duplicateTo(int fd, int to) {
    return ::dup2(fd, to);
}
ssize_t readSome(int fd, char* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}
ssize_t writeSome(int fd, const char* bytes, std::size_t size) {
    return ::write(fd, bytes, size);
}
int openNothing() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}
void closeFd(int fd) {
    ::close(fd);
}
#endif

constexpr int readChunkBytes = 64 * 1024;

commands::CommandReply coreGoneReply() {
    return {false, QStringLiteral("Halvora has ended; start it again from the applications menu.")};
}

} // namespace

CoreLink::Streams CoreLink::takeStandardStreams() {
    // Flushed first, so output already buffered by stdio reaches the original standard output
    // before that descriptor becomes the link.
    std::fflush(stdout);
    // Either copy may be -1 on failure; start then treats the link as ended.
    Streams streams{duplicate(0), duplicate(1)};
    // Nothing else writes into the link: whatever prints to standard output (the web engine's
    // libraries, say) goes to the error stream, where the core passes it on.
    duplicateTo(2, 1);
    if (const int nothing = openNothing(); nothing >= 0) {
        duplicateTo(nothing, 0);
        closeFd(nothing);
    }
    return streams;
}

CoreLink::CoreLink(Streams streams, QObject* parent)
    : QObject(parent)
    , m_streams(streams)
    , m_reader(static_cast<std::size_t>(main::maxDashboardMessageBytes)) {}

void CoreLink::start() {
    // Queued, so coreGone is emitted from the event loop after start returns.
    if (m_streams.input < 0 || m_streams.output < 0) {
        QMetaObject::invokeMethod(this, &CoreLink::ended, Qt::QueuedConnection);
        return;
    }
    // A thread of its own waits on the input, which reads the same on every system; what it reads
    // is handled on this object's thread. It ends with the input, or with the process.
    const QPointer<CoreLink> self(this);
    const int input = m_streams.input;
    // std::thread throws std::system_error when no thread can be made; the link then ends at once.
    try {
        std::thread([self, input] {
            char buffer[readChunkBytes];
            for (;;) {
                const auto count = readSome(input, buffer, sizeof buffer);
                if (count < 0 && errno == EINTR)
                    continue;
                if (count <= 0)
                    break;
                // Copied because the buffer is reused by the next read.
                const QByteArray bytes(buffer, static_cast<qsizetype>(count));
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, bytes] {
                        if (self)
                            self->received(bytes);
                    },
                    Qt::QueuedConnection);
            }
            // Queued after the last chunk from the same thread, so every received call runs before
            // ended.
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self)
                        self->ended();
                },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error&) {
        QMetaObject::invokeMethod(this, &CoreLink::ended, Qt::QueuedConnection);
    }
}

void CoreLink::call(const QString& name, const QJsonValue& arguments,
                    std::function<void(const commands::CommandReply&)> reply) {
    if (m_gone) {
        // Even after the end the reply is queued, so it never runs inside call.
        QMetaObject::invokeMethod(this, [reply] { reply(coreGoneReply()); }, Qt::QueuedConnection);
        return;
    }
    const qint64 id = ++m_lastId;
    // Stored before sending: a failed write ends the link, and ended then answers this call too.
    m_pending.insert(id, std::move(reply));
    send(main::DashboardMessage::call(id, name, arguments));
}

void CoreLink::sendReady() {
    send(main::DashboardMessage::ready());
}

void CoreLink::answerShow(qint64 id) {
    send(main::DashboardMessage::shown(id));
}

void CoreLink::sendVisible(bool visible) {
    send(main::DashboardMessage::visible(visible));
}

void CoreLink::send(const main::DashboardMessage& message) {
    if (m_gone)
        return;
    const QByteArray bytes = message.encode() + base::messageEnd;
    // The core reads its end all the time, so a write waits only while the pipe is full.
    for (qsizetype sent = 0; sent < bytes.size();) {
        const auto count = writeSome(m_streams.output, bytes.constData() + sent, static_cast<unsigned>(bytes.size() - sent));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0) {
            ended();
            return;
        }
        sent += count;
    }
}

void CoreLink::received(const QByteArray& bytes) {
    if (m_gone)
        return;
    // False when the buffered message would exceed the limit set in the constructor.
    if (!m_reader.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        std::fputs("The core sent a message longer than the link takes; the dashboard ends.\n", stderr);
        ended();
        return;
    }
    // A chunk may hold several messages or part of one; the unfinished rest stays buffered.
    while (std::optional<std::string> text = m_reader.takeMessage()) {
        const main::DashboardMessage message = main::DashboardMessage::decode(QByteArray::fromStdString(*text));
        switch (message.kind) {
        case main::DashboardMessage::Kind::Reply:
            // take removes the entry, so a repeated or unknown id finds nothing and is ignored.
            if (auto reply = m_pending.take(message.id))
                reply(commands::CommandReply{message.ok, message.value, message.failureKind});
            break;
        case main::DashboardMessage::Kind::Event:
            emit eventArrived(message.name, message.value);
            break;
        case main::DashboardMessage::Kind::Show:
            emit showRequested(message.id);
            break;
        default:
            break;
        }
        // A reply callback or signal handler may have ended the link; the remaining messages are
        // then dropped.
        if (m_gone)
            return;
    }
}

void CoreLink::ended() {
    if (m_gone)
        return;
    m_gone = true;
    // Calls that wait for the core get its absence as their answer.
    const auto pending = std::exchange(m_pending, {});
    for (const auto& reply : pending)
        reply(coreGoneReply());
    emit coreGone();
}

} // namespace halvora::dashboard
