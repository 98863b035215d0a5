/*
 * Tests the private channel: how MessageReader splits a stream into messages, how a ChannelServer
 * enforces its limits on message size, stalls and connection count, how other users are kept out,
 * and where channelAddress places the socket. Each server runs on the test thread and answers
 * every message with its length. RawPeer drives plain sockets on that same thread and runs the
 * event loop between tries, so the server can serve it. exchange sends through the application's
 * own client on another thread. Peers and servers acting as another user run in forked children,
 * and each child reports a PeerOutcome as its exit status.
 */
#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestEnvironment.h"
#include "TestResults.h"
#include "WaitLimits.h"
#include "base/ChannelMessages.h"
#include "platform/PrivateChannel.h"

using namespace std::chrono_literals;

using halvora::platform::ChannelError;
using halvora::platform::ChannelFailure;
using halvora::platform::ChannelLimits;
using halvora::platform::ChannelServer;
using halvora::test::failureOf;
using halvora::test::msecs;

namespace {

// The servers of these tests reply to each message with its length.
void replyWithLength(const QByteArray& message, const halvora::platform::ChannelResponder& respond) {
    // The reply is the message's length in decimal, so "show" gives "4". Raw peers read it with a
    // trailing line feed ("4\n"), while exchange compares it without one.
    respond(QByteArray::number(message.size()));
}

// Returns nullopt when the path and its terminating zero would not fit in sun_path.
// Value-initialising the address zeroes the buffer, so the copied path stays terminated without
// writing the zero explicitly.
std::optional<sockaddr_un> socketAddress(const QByteArray& path) {
    sockaddr_un address{};
    if (static_cast<std::size_t>(path.size()) >= sizeof address.sun_path)
        return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    return address;
}

// A peer made of plain socket calls on the test's thread, so that it can break the channel's rules.
// While it waits, the event loop runs, so that a server on this thread serves it.
class RawPeer {
public:
    // The socket is non-blocking so that send and receive can run the event loop between tries. A
    // failed address or connect leaves m_fd at -1, which connected() reports as false.
    explicit RawPeer(const QString& path) {
        const auto address = socketAddress(QFile::encodeName(path));
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (!address || ::connect(m_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RawPeer() { close(); }
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    bool connected() const { return m_fd >= 0; }

    // Sends bytes as fast as the server takes them. @return false when the server closed first.
    bool send(const QByteArray& bytes) {
        // One deadline bounds the whole send, however many partial writes it takes.
        const auto deadline = std::chrono::steady_clock::now() + halvora::test::kStateWaitLimit;
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t count =
                ::send(m_fd, bytes.constData() + sent, static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
            if (count > 0) {
                sent += count;
                continue;
            }
            // Any error other than would-block or an interruption counts as the server having
            // closed. MSG_NOSIGNAL turns a broken pipe into an error here rather than a SIGPIPE.
            if (errno != EAGAIN && errno != EINTR)
                return false;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Runs the event loop for up to 5 ms so that a server on this thread can read and free
            // socket buffer space.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return true;
    }

    // What the server sends until it has sent `expected` bytes or closes the connection.
    struct Received {
        // Everything read before the loop stopped.
        QByteArray bytes;
        // True on end of stream or a hard error; false when the deadline or the expected count
        // ended the loop.
        bool closed = false;
    };
    // With expected at 0 it reads until the server closes or the deadline passes; this is how a
    // refused peer is shown to get nothing and be closed. A recv result of 0 is an orderly close.
    Received receive(qsizetype expected) {
        Received received;
        const auto deadline = std::chrono::steady_clock::now() + halvora::test::kStateWaitLimit;
        while ((expected == 0 || received.bytes.size() < expected) && std::chrono::steady_clock::now() < deadline) {
            char buffer[4096];
            const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (count > 0) {
                received.bytes.append(buffer, count);
                continue;
            }
            if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                received.closed = true;
                break;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        return received;
    }

    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// One request through the application's own client, on a thread of its own while this one serves.
std::expected<QByteArray, ChannelError> exchange(const QString& address, const QByteArray& message) {
    // The client runs on its own thread because the server lives on this one and needs its event
    // loop to answer.
    auto reply = std::async(std::launch::async, [address, message] {
        return halvora::platform::sendOnChannel(address, message, halvora::test::kStateWaitLimit);
    });
    // qWaitFor runs the event loop until the future is ready or kThreadWaitLimit passes. get()
    // then returns the result, or blocks until it is there.
    [[maybe_unused]] const bool ready = QTest::qWaitFor(
        [&reply] { return reply.wait_for(0s) == std::future_status::ready; }, msecs(halvora::test::kThreadWaitLimit));
    return reply.get();
}

// What a peer in a child process met.
enum PeerOutcome {
    // These values are the exit statuses of forked children and are compared through WEXITSTATUS.
    Replied = 0,
    ClosedWithoutReply = 1,
    PermissionDenied = 2,
    ConnectFailed = 3,
    NoAnswer = 4,
    NoUser = 5
};

// Used as both the user and the group id that a child switches to.
constexpr uid_t nobody = 65534;

// A folder that another user can reach: the test's own temporary folder may be closed to others.
QString openTemporaryTemplate() {
    // Under /tmp, so that the folders above it can be traversed by the other user.
    return QStringLiteral("/tmp/halvora-channel-XXXXXX");
}

// Runs in a forked child of this threaded process: nothing but system calls until _exit.
[[noreturn]] void peerInChild(const sockaddr_un& address, bool asOtherUser) {
    // Groups are dropped first, then the group id, then the user id, since the process could no
    // longer change its groups once it has given up root. Only system calls and _exit are made
    // after the fork.
    if (asOtherUser && (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0))
        ::_exit(NoUser);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        ::_exit(errno == EACCES ? PermissionDenied : ConnectFailed);
    if (::send(fd, "x\n", 2, MSG_NOSIGNAL) != 2)
        ::_exit(ClosedWithoutReply);
    pollfd entry{fd, POLLIN, 0};
    // No readable data within the limit gives NoAnswer. A close by the server wakes poll too, and
    // the recv below then returns 0, which gives ClosedWithoutReply.
    if (::poll(&entry, 1, msecs(halvora::test::kStateWaitLimit)) <= 0)
        ::_exit(NoAnswer);
    char buffer[16];
    ::_exit(::recv(fd, buffer, sizeof buffer, 0) > 0 ? Replied : ClosedWithoutReply);
}

// Runs in a forked child: a server of another user's that answers every request; tells ready when it listens.
[[noreturn]] void strangerServerInChild(const sockaddr_un& address, int ready) {
    // Binding as the other user makes that user the owner of the socket, which the client must
    // detect.
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
        ::_exit(NoUser);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0)
        ::_exit(ConnectFailed);
    (void)!::write(ready, "r", 1);
    for (;;) {
        const int connection = ::accept(fd, nullptr, nullptr);
        char buffer[64];
        (void)!::recv(connection, buffer, sizeof buffer, 0);
        (void)!::send(connection, "ok\n", 3, MSG_NOSIGNAL);
        ::close(connection);
    }
}

} // namespace

// The slots are declared here and defined below.
class PrivateChannelTest : public QObject {
    Q_OBJECT

private slots:
    void messagesAreSplitAndMeasured_data();
    void messagesAreSplitAndMeasured();
    void connectionsThatBreakTheLimitsAreClosed_data();
    void connectionsThatBreakTheLimitsAreClosed();
    void connectionsBeyondTheLimitAreClosed();
    void otherUsersAreKeptOut_data();
    void otherUsersAreKeptOut();
    void anotherUsersServerIsNotAnswered();
    void aLongConfigurationPathStillGivesAnAddress();
};

// The reader's limit is 8 bytes, line feed not counted: "12345678\n" is taken, but "123456789" is
// refused. In the last row the whole piece is refused before anything is taken, so the short "a"
// ahead of the overlong message is never delivered. holdsPart tells whether an unended part is
// still buffered.
void PrivateChannelTest::messagesAreSplitAndMeasured_data() {
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QList<QByteArray>>("messages");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("holdsPart");
    using Pieces = QList<QByteArray>;
    // The limit is 8 bytes.
    QTest::newRow("one message in pieces") << Pieces{"sh", "ow\n"} << Pieces{"show"} << false << false;
    QTest::newRow("two messages and a part in one piece") << Pieces{"a\nbc\nde"} << Pieces{"a", "bc"} << false << true;
    QTest::newRow("an empty message") << Pieces{"\n"} << Pieces{""} << false << false;
    QTest::newRow("a message at the limit") << Pieces{"12345678\n"} << Pieces{"12345678"} << false << false;
    QTest::newRow("at the limit, in pieces after a message")
        << Pieces{"a\n1234", "5678", "\n"} << Pieces{"a", "12345678"} << false << false;
    QTest::newRow("past the limit before its end") << Pieces{"1234", "56789"} << Pieces{} << true << false;
    QTest::newRow("past the limit, in pieces after a message")
        << Pieces{"a\n1234", "5678", "9"} << Pieces{"a"} << true << false;
    QTest::newRow("past the limit, ended, behind a short one")
        << Pieces{"a\n123456789\nb\n"} << Pieces{} << true << false;
}

// After each accepted piece every complete message is taken, and the first refusal stops the feed,
// as a server would stop reading.
void PrivateChannelTest::messagesAreSplitAndMeasured() {
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QList<QByteArray>, messages);
    QFETCH(bool, refused);
    QFETCH(bool, holdsPart);

    halvora::base::MessageReader reader(8);
    QList<QByteArray> taken;
    bool wasRefused = false;
    for (const QByteArray& piece : pieces) {
        if (!reader.append(piece.toStdString())) {
            wasRefused = true;
            break;
        }
        while (auto message = reader.takeMessage())
            taken.append(QByteArray::fromStdString(*message));
    }
    QCOMPARE(wasRefused, refused);
    QCOMPARE(taken, messages);
    QCOMPARE(reader.holdsPart(), holdsPart);
}

void PrivateChannelTest::connectionsThatBreakTheLimitsAreClosed_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("replies");
    // Uses the default limit, so the first row is exactly at it and the next two are one byte past
    // it.
    const qsizetype limit = ChannelLimits{}.maxMessageBytes;
    QTest::newRow("a message at the limit is answered") << QByteArray(limit, 'a') + '\n'
                                                        << QByteArray::number(limit) + '\n';
    QTest::newRow("messages in one piece are answered in order")
        << QByteArray("ab\n\ncde\n") << QByteArray("2\n0\n3\n");
    QTest::newRow("a message one byte past the limit, never ended") << QByteArray(limit + 1, 'a') << QByteArray();
    QTest::newRow("a message one byte past the limit, ended") << QByteArray(limit + 1, 'a') + '\n' << QByteArray();
    // A message never ended, and a connection that sends nothing, are both dropped once the stall
    // timeout passes.
    QTest::newRow("a message that stalls half-way") << QByteArray("sho") << QByteArray();
    QTest::newRow("a connection that sends nothing") << QByteArray() << QByteArray();
}

void PrivateChannelTest::connectionsThatBreakTheLimitsAreClosed() {
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, replies);

    QTemporaryDir folder;
    const QString address = folder.filePath(QStringLiteral("channel"));
    ChannelLimits limits;
    // Shortened so that the stall rows close well within the peer's wait.
    limits.stallTimeout = 300ms;
    ChannelServer server(replyWithLength, limits);
    const auto listening = server.listen(address);
    QVERIFY2(listening, failureOf(listening));

    RawPeer peer(address);
    QVERIFY(peer.connected());
    peer.send(sent);
    // For rows expecting no reply this asks for 0 bytes, so the peer reads until the server
    // closes.
    const RawPeer::Received received = peer.receive(replies.size());
    QCOMPARE(received.bytes, replies);
    // A peer that keeps to the limits keeps its connection; one that breaks them loses it.
    QCOMPARE(received.closed, replies.isEmpty());
    // Polled, because the server only notices the close or the break through its event loop.
    QTRY_COMPARE(server.connectionCount(), replies.isEmpty() ? 0 : 1);

    // The server goes on serving.
    const auto reply = exchange(address, "show");
    QVERIFY2(reply, failureOf(reply));
    QCOMPARE(*reply, QByteArray("4"));
}

// Fills every place up to maxConnections, then connects once more. The kernel accepts that
// connection, but the server closes it without a reply, and the real client reports Closed.
void PrivateChannelTest::connectionsBeyondTheLimitAreClosed() {
    QTemporaryDir folder;
    const QString address = folder.filePath(QStringLiteral("channel"));
    const ChannelLimits limits;
    ChannelServer server(replyWithLength, limits);
    const auto listening = server.listen(address);
    QVERIFY2(listening, failureOf(listening));

    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < limits.maxConnections; ++i) {
        peers.push_back(std::make_unique<RawPeer>(address));
        QVERIFY(peers.back()->connected());
    }
    QTRY_COMPARE(server.connectionCount(), limits.maxConnections);

    RawPeer oneMore(address);
    QVERIFY(oneMore.connected());
    oneMore.send("x\n");
    const RawPeer::Received refused = oneMore.receive(0);
    QCOMPARE(refused.bytes, QByteArray());
    QVERIFY(refused.closed);
    const auto closed = exchange(address, "x");
    QVERIFY(!closed);
    QCOMPARE(closed.error().failure, ChannelFailure::Closed);

    // The connections it serves are served, and a place that is freed is taken again.
    QVERIFY(peers.back()->send("ab\n"));
    QCOMPARE(peers.back()->receive(2).bytes, QByteArray("2\n"));
    peers.front()->close();
    QTRY_COMPARE(server.connectionCount(), limits.maxConnections - 1);
    const auto reply = exchange(address, "abc");
    QVERIFY2(reply, failureOf(reply));
    QCOMPARE(*reply, QByteArray("3"));
}

void PrivateChannelTest::otherUsersAreKeptOut_data() {
    QTest::addColumn<bool>("throughPrivateFolder");
    QTest::addColumn<bool>("asOtherUser");
    QTest::addColumn<int>("outcome");
    // Expected outcomes: this user through the private folder gets a reply. Another user is
    // refused at connect by the 0700 folder, and at a socket open to all is accepted and closed by
    // the server itself.
    QTest::newRow("this user, through the private folder") << true << false << int(Replied);
    QTest::newRow("another user, at the private folder") << true << true << int(PermissionDenied);
    QTest::newRow("another user, at a socket open to all") << false << true << int(ClosedWithoutReply);
}

void PrivateChannelTest::otherUsersAreKeptOut() {
    QFETCH(bool, throughPrivateFolder);
    QFETCH(bool, asOtherUser);
    QFETCH(int, outcome);
    // Switching to another user in the child needs root.
    if (::geteuid() != 0)
        QSKIP("Only root can start a peer as another user.");

    // Everything above the channel's own folder is open to all, so that only that folder keeps
    // another user out, or nothing does.
    QTemporaryDir base(openTemporaryTemplate());
    // Mode 0705, so the other user can traverse the base but not write in it.
    QVERIFY(QFile::setPermissions(base.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadOther | QFile::ExeOther));
    QString address;
    if (throughPrivateFolder) {
        const QString runtime = base.filePath(QStringLiteral("run"));
        QVERIFY(::mkdir(QFile::encodeName(runtime).constData(), 0755) == 0);
        const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
        // XDG_RUNTIME_DIR is pointed at the test's folder only around the channelAddress call,
        // then restored.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        const auto made = halvora::platform::channelAddress(base.filePath(QStringLiteral("config")));
        qputenv("XDG_RUNTIME_DIR", previous);
        QVERIFY2(made, failureOf(made));
        QVERIFY(made->startsWith(runtime + QStringLiteral("/halvora/")));
        struct stat folder {};
        QVERIFY(::stat(QFile::encodeName(runtime + QStringLiteral("/halvora")).constData(), &folder) == 0);
        // The channel's folder must be owner-only. That folder alone is what keeps the other user
        // out in the first row.
        QCOMPARE(folder.st_mode & 07777, mode_t(0700));
        address = *made;
    } else {
        const QString open = base.filePath(QStringLiteral("open"));
        QVERIFY(::mkdir(QFile::encodeName(open).constData(), 0777) == 0 &&
                ::chmod(QFile::encodeName(open).constData(), 0777) == 0);
        address = open + QStringLiteral("/channel");
    }
    ChannelServer server(replyWithLength);
    const auto listening = server.listen(address);
    QVERIFY2(listening, failureOf(listening));
    if (!throughPrivateFolder)
        QVERIFY(::chmod(QFile::encodeName(address).constData(), 0777) == 0);

    const auto socketPath = socketAddress(QFile::encodeName(address));
    QVERIFY(socketPath);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The child never returns from peerInChild, so none of the test code below runs in it.
    if (child == 0)
        peerInChild(*socketPath, asOtherUser);
    int status = 0;
    // waitpid is polled with WNOHANG inside qWaitFor, so the server on this thread keeps serving
    // the child while it is waited for.
    QVERIFY2(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; },
                             msecs(halvora::test::kStateWaitLimit)),
             "the peer did not end");
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), outcome);

    // This user's peers are still served.
    const auto reply = exchange(address, "show");
    QVERIFY2(reply, failureOf(reply));
    QCOMPARE(*reply, QByteArray("4"));
}

// The stranger server answers every request, yet the client must refuse to talk to a socket owned
// by another user and report Stranger.
void PrivateChannelTest::anotherUsersServerIsNotAnswered() {
    if (::geteuid() != 0)
        QSKIP("Only root can start a server as another user.");
    QTemporaryDir base(openTemporaryTemplate());
    QVERIFY(::chmod(QFile::encodeName(base.path()).constData(), 0777) == 0);
    const QString address = base.filePath(QStringLiteral("channel"));
    const auto socketPath = socketAddress(QFile::encodeName(address));
    QVERIFY(socketPath);
    int ready[2];
    QVERIFY(::pipe(ready) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0)
        strangerServerInChild(*socketPath, ready[1]);
    ::close(ready[1]);
    pollfd entry{ready[0], POLLIN, 0};
    char readiness = 0;
    const bool listening =
        ::poll(&entry, 1, msecs(halvora::test::kStateWaitLimit)) == 1 && ::read(ready[0], &readiness, 1) == 1;
    ::close(ready[0]);

    // A request is sent only if the child signalled that it listens.
    const auto reply = listening ? halvora::platform::sendOnChannel(address, "show", halvora::test::kStateWaitLimit)
                                 : std::expected<QByteArray, ChannelError>();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    QVERIFY2(listening, "the other user's server did not start");
    QVERIFY(!reply);
    QCOMPARE(reply.error().failure, ChannelFailure::Stranger);
}

// A name of 100 characters pushes the path beside the configuration past what sun_path can hold.
// channelAddress must then give another address, and a server must be able to listen on it and
// answer.
void PrivateChannelTest::aLongConfigurationPathStillGivesAnAddress() {
    // Without a runtime folder the socket goes beside the configuration, unless its path is too
    // long for a socket's.
    QTemporaryDir base;
    const QString config = base.filePath(QString(100, u'c'));
    const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const auto address = halvora::platform::channelAddress(config);
    qputenv("XDG_RUNTIME_DIR", previous);
    QVERIFY2(address, failureOf(address));
    QVERIFY(!address->startsWith(config));

    ChannelServer server(replyWithLength);
    const auto listening = server.listen(*address);
    QVERIFY2(listening, failureOf(listening));
    const auto reply = exchange(*address, "show");
    QVERIFY2(reply, failureOf(reply));
    QCOMPARE(*reply, QByteArray("4"));
}

HALVORA_TEST_MAIN(PrivateChannelTest)
#include "test_private_channel.moc"
