// How calls are run: each on its own thread, replies back on the dispatcher's thread exactly once,
// and the engine driver's lock granted in call order without holding up the commands that never use it.
// Command bodies are fakes that block until the test lets them go.

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include <QJsonObject>
#include <QTest>
#include <QThread>

#include "Gate.h"
#include "TestEnvironment.h"
#include "commands/AccountCommands.h"
#include "commands/AppCommands.h"
#include "commands/CommandDispatcher.h"
#include "commands/CommandTable.h"
#include "commands/DriveCommands.h"
#include "vfs/rclone/DriverLock.h"
#include "commands/SignInCommands.h"

using namespace halvora::commands;
namespace vfs = halvora::vfs;
using halvora::test::Arrivals;
using halvora::test::Gate;

namespace {

/// The product's table with fakes behind the drive and account commands.
CommandTable tableWith(DriveBehaviour drives) {
    AccountBehaviour accounts;
    accounts.checkAuth = [](const CommandContext&, const QString&) -> std::expected<bool, QString> { return false; };
    accounts.logout = [](const CommandContext&, DriverAccess& driver, const vfs::AccountId&) {
        auto held = driver.lock();
        return QStringLiteral("Logged out successfully");
    };
    return CommandTable{signInCommands(), driveCommands(std::move(drives)), accountCommands(std::move(accounts)),
                        appCommands()};
}

/// The order in which command bodies held the driver.
class DriverLog {
public:
    void add(const QString& entry) {
        std::lock_guard guard(m_mutex);
        m_entries.append(entry);
    }
    QStringList entries() {
        std::lock_guard guard(m_mutex);
        return m_entries;
    }

private:
    std::mutex m_mutex;
    QStringList m_entries;
};

struct Received {
    int count = 0;
    bool onDispatcherThread = true;
    CommandReply reply;
};

/// Waits for what worker threads do while the dispatcher's thread keeps handling its events; false
/// when the limit was reached first.
template <typename Predicate> [[nodiscard]] bool waitUntil(Predicate done) {
    return QTest::qWaitFor(done, int(std::chrono::milliseconds(halvora::test::kThreadWaitLimit).count()));
}

/// A dispatcher on the test's thread with a driver lock, gates for the fakes and a record of every call.
/// It lets every fake go before it ends and waits until every call has finished with the lock.
class Harness {
public:
    Harness() = default;
    Harness(const Harness&) = delete;
    ~Harness() {
        {
            std::lock_guard guard(m_gatesMutex);
            m_ending = true;
            for (auto& [name, gate] : m_gates)
                gate.open();
        }
        // Every fake is let go, so the calls end; one that does not would use this harness after it.
        if (!waitUntil([&] { return allFinished(); }))
            qFatal("command calls still running %d s after their gates were opened",
                   int(halvora::test::kThreadWaitLimit.count()));
    }

    void serve(CommandTable table) {
        dispatcher = std::make_unique<CommandDispatcher>(
            CommandContext{std::make_shared<AppSettings>(), nullptr, &driver}, std::move(table));
    }

    std::shared_ptr<Received> invoke(const QString& name, const QJsonObject& arguments) {
        auto received = std::make_shared<Received>();
        m_calls.push_back(received);
        // The reply function is let go once the call is over: delivered, or dropped for want of a dispatcher.
        auto alive = std::make_shared<bool>();
        m_running.push_back(alive);
        QObject* owner = dispatcher.get();
        dispatcher->invoke(name, arguments, [received, owner, alive](const CommandReply& reply) {
            ++received->count;
            received->onDispatcherThread = received->onDispatcherThread && QThread::currentThread() == owner->thread();
            received->reply = reply;
        });
        return received;
    }

    [[nodiscard]] static bool waitForReply(const std::shared_ptr<Received>& received) {
        return waitUntil([&] { return received->count > 0; });
    }

    /// Lets the event loop deliver whatever is still queued, then checks each call got one reply.
    void verifyEachRepliedOnce() {
        QVERIFY2(waitUntil([&] { return allFinished(); }), "every call to end");
        QCoreApplication::sendPostedEvents();
        for (const auto& call : m_calls) {
            QCOMPARE(call->count, 1);
            QVERIFY(call->onDispatcherThread);
        }
    }

    /// The gate of this name, made when first asked for (by the test or by a fake on its thread).
    Gate& gate(const QString& name) {
        std::lock_guard guard(m_gatesMutex);
        Gate& gate = m_gates[name];
        if (m_ending)
            gate.open();
        return gate;
    }

    bool allFinished() const {
        return std::ranges::all_of(m_running, [](const auto& alive) { return alive.expired(); });
    }

    DriverLock driver{nullptr};
    DriverLog log;
    std::unique_ptr<CommandDispatcher> dispatcher;

private:
    std::mutex m_gatesMutex;
    std::map<QString, Gate> m_gates;
    bool m_ending = false; // every gate is open from now on
    std::vector<std::shared_ptr<Received>> m_calls;
    std::vector<std::weak_ptr<bool>> m_running;
};

QJsonObject mountArguments(const QString& accountId, const QString& letter = QStringLiteral("G")) {
    return {{"provider", accountId}, {"letter", letter}};
}

/// Fakes that take the driver, note it, and return.
DriveBehaviour quickHandlers(Harness& harness) {
    DriveBehaviour handlers;
    handlers.mountDrive = [&harness](const CommandContext&, DriverAccess& driver, const vfs::AccountId& accountId,
                                     const vfs::DriveLetter& letter,
                                     const std::optional<QString>&) -> std::expected<QString, vfs::Failure> {
        auto held = driver.lock();
        harness.log.add(QStringLiteral("mount ") + accountId.text);
        return accountId.text + QStringLiteral(" mounted successfully on ") + letter.text() + QLatin1Char(':');
    };
    handlers.unmountDrive = [&harness](const CommandContext&, DriverAccess& driver, const QString& accountId) {
        auto held = driver.lock();
        harness.log.add(QStringLiteral("unmount ") + accountId);
        return accountId + QStringLiteral(" unmounted successfully");
    };
    handlers.checkMount = [](const CommandContext&, const vfs::DriveLetter& letter, const std::optional<QString>&) {
        return letter == "M";
    };
    return handlers;
}

} // namespace

class TestCommandDispatch : public QObject {
    Q_OBJECT

private slots:
    void repliesArriveOnceOnTheDispatcherThread();
    void lockFreeCommandsAnswerWhileTheDriverIsHeld();
    void driverIsGrantedInCallOrder();
    void manyBlockedCallsLeaveRoomForCheckMount();
    void lateDriverUseTakesNoPlaceInTheQueue();
    void callsThatNeverUseTheDriverGiveUpTheirPlace();
    void replyToADestroyedDispatcherIsDropped();
};

void TestCommandDispatch::repliesArriveOnceOnTheDispatcherThread() {
    Harness harness;
    std::atomic<int> bodiesOnDispatcherThread = 0;
    DriveBehaviour handlers = quickHandlers(harness);
    handlers.checkMount = [&](const CommandContext&, const vfs::DriveLetter&, const std::optional<QString>&) {
        if (QThread::currentThread() == harness.dispatcher->thread())
            ++bodiesOnDispatcherThread;
        return true;
    };
    harness.serve(tableWith(std::move(handlers)));

    const QList<std::pair<QString, QJsonObject>> calls = {
        {"check_mount", {{"letter", "M"}}},
        {"mount_drive", mountArguments("gdrive-1")},
        {"unmount_drive", {{"provider", "gdrive-1"}}},
        {"no_such_command", {}},
        {"mount_drive", {{"provider", "gdrive-1"}}},
        {"check_auth", {{"provider", "gdrive-1"}}},
        {"check_mount", {{"letter", "N"}}},
    };
    std::vector<std::shared_ptr<Received>> replies;
    for (const auto& [name, arguments] : calls)
        replies.push_back(harness.invoke(name, arguments));
    // Replies go through the dispatcher's event loop, never straight from invoke.
    for (const auto& received : replies)
        QCOMPARE(received->count, 0);

    harness.verifyEachRepliedOnce();
    QCOMPARE(bodiesOnDispatcherThread.load(), 0);
    QCOMPARE(replies[0]->reply.value, QJsonValue(true));
    QCOMPARE(replies[1]->reply.value, QJsonValue("gdrive-1 mounted successfully on G:"));
    QCOMPARE(replies[3]->reply.value, QJsonValue("Command no_such_command not found"));
    QVERIFY(!replies[4]->reply.ok);
}

void TestCommandDispatch::lockFreeCommandsAnswerWhileTheDriverIsHeld() {
    Harness harness;
    Arrivals holding;
    DriveBehaviour handlers = quickHandlers(harness);
    handlers.mountDrive = [&](const CommandContext&, DriverAccess& driver, const vfs::AccountId& accountId,
                              const vfs::DriveLetter&,
                              const std::optional<QString>&) -> std::expected<QString, vfs::Failure> {
        auto held = driver.lock();
        holding.arrive();
        harness.gate("mount").pass();
        return accountId.text + QStringLiteral(" mounted successfully on G:");
    };
    harness.serve(tableWith(std::move(handlers)));

    auto mount = harness.invoke("mount_drive", mountArguments("gdrive-1"));
    QVERIFY2(holding.waitFor(1), "the first call to hold the driver");
    auto unmount = harness.invoke("unmount_drive", {{"provider", "gdrive-2"}});
    auto checkMount = harness.invoke("check_mount", {{"letter", "M"}});
    auto checkAuth = harness.invoke("check_auth", {{"provider", "gdrive-1"}});
    QVERIFY2(Harness::waitForReply(checkMount), "check_mount to answer while the driver is held");
    QVERIFY2(Harness::waitForReply(checkAuth), "check_auth to answer while the driver is held");
    QCOMPARE(checkMount->reply.value, QJsonValue(true));
    QCOMPARE(mount->count, 0);
    QCOMPARE(unmount->count, 0);

    harness.gate("mount").open();
    harness.verifyEachRepliedOnce();
    QVERIFY(mount->reply.ok);
    QCOMPARE(harness.log.entries(), QStringList({"unmount gdrive-2"}));
}

void TestCommandDispatch::driverIsGrantedInCallOrder() {
    Harness harness;
    Arrivals asking;
    DriveBehaviour handlers = quickHandlers(harness);
    auto quickMount = handlers.mountDrive;
    // Each mount waits before it asks for the driver, so the test can make the later call ask first.
    handlers.mountDrive = [&, quickMount](const CommandContext& context, DriverAccess& driver,
                                          const vfs::AccountId& accountId, const vfs::DriveLetter& letter,
                                          const std::optional<QString>& customName) {
        harness.gate(accountId.text).pass();
        asking.arrive();
        return quickMount(context, driver, accountId, letter, customName);
    };
    harness.serve(tableWith(std::move(handlers)));

    auto first = harness.invoke("mount_drive", mountArguments("gdrive-1", "G"));
    auto second = harness.invoke("mount_drive", mountArguments("onedrive-1", "O"));
    harness.gate("onedrive-1").open();
    QVERIFY2(asking.waitFor(1), "the second mount to ask for the driver");
    harness.gate("gdrive-1").open();

    harness.verifyEachRepliedOnce();
    QCOMPARE(first->reply.value, QJsonValue("gdrive-1 mounted successfully on G:"));
    QCOMPARE(second->reply.value, QJsonValue("onedrive-1 mounted successfully on O:"));
    QCOMPARE(harness.log.entries(), QStringList({"mount gdrive-1", "mount onedrive-1"}));
}

void TestCommandDispatch::manyBlockedCallsLeaveRoomForCheckMount() {
    constexpr int kCalls = 40;
    Harness harness;
    Arrivals blocked;
    DriveBehaviour handlers = quickHandlers(harness);
    auto quickUnmount = handlers.unmountDrive;
    handlers.unmountDrive = [&, quickUnmount](const CommandContext& context, DriverAccess& driver,
                                              const QString& accountId) {
        blocked.arrive();
        harness.gate("unmount").pass();
        return quickUnmount(context, driver, accountId);
    };
    harness.serve(tableWith(std::move(handlers)));

    QStringList expectedOrder;
    for (int i = 0; i < kCalls; ++i) {
        const QString accountId = QStringLiteral("pcloud-%1").arg(i);
        harness.invoke("unmount_drive", {{"provider", accountId}});
        expectedOrder.append(QStringLiteral("unmount ") + accountId);
    }
    // Every call is blocked on a thread of its own at the same time.
    QVERIFY2(blocked.waitFor(kCalls), "every unmount to be blocked at once");

    auto check = harness.invoke("check_mount", {{"letter", "M"}});
    QVERIFY2(Harness::waitForReply(check), "check_mount to answer while the unmounts are blocked");
    QCOMPARE(check->reply.value, QJsonValue(true));

    // Let them all race for the driver: they still get it in the order they were called.
    harness.gate("unmount").open();
    harness.verifyEachRepliedOnce();
    QCOMPARE(harness.log.entries(), expectedOrder);
}

void TestCommandDispatch::lateDriverUseTakesNoPlaceInTheQueue() {
    Harness harness;
    Arrivals inBrowser;
    // The product's start_auth row with a body that signs in (blocked on a gate) before it needs the driver.
    std::vector<CommandRow> commands = tableWith(quickHandlers(harness)).rows();
    auto startAuth = std::ranges::find(commands, QStringLiteral("start_auth"), &CommandRow::name);
    startAuth->handler = [&](const CommandContext&, const CommandArguments& arguments,
                             DriverAccess* driver) -> CommandResult {
        inBrowser.arrive();
        harness.gate("browser").pass();
        auto held = driver->lock();
        harness.log.add(QStringLiteral("hand off ") + arguments.text("provider"));
        return QJsonValue("Authenticated successfully");
    };
    harness.serve(CommandTable(std::move(commands)));

    auto auth = harness.invoke("start_auth", {{"provider", "gdrive-1"}, {"clientId", ""}, {"clientSecret", ""}});
    QVERIFY2(inBrowser.waitFor(1), "start_auth to wait in the browser");
    auto mount = harness.invoke("mount_drive", mountArguments("dropbox-1", "D"));
    QVERIFY2(Harness::waitForReply(mount), "the mount to answer while start_auth waits");
    QVERIFY(mount->reply.ok);
    QCOMPARE(auth->count, 0);

    harness.gate("browser").open();
    harness.verifyEachRepliedOnce();
    QCOMPARE(auth->reply.value, QJsonValue("Authenticated successfully"));
    QCOMPARE(harness.log.entries(), QStringList({"mount dropbox-1", "hand off gdrive-1"}));
}

void TestCommandDispatch::callsThatNeverUseTheDriverGiveUpTheirPlace() {
    Harness harness;
    DriveBehaviour handlers = quickHandlers(harness);
    auto quickMount = handlers.mountDrive;
    // A body may refuse its call before it asks for the driver (a letter it will not take).
    handlers.mountDrive =
        [quickMount](const CommandContext& context, DriverAccess& driver, const vfs::AccountId& accountId,
                     const vfs::DriveLetter& letter,
                     const std::optional<QString>& customName) -> std::expected<QString, vfs::Failure> {
        if (letter == "Z")
            return std::unexpected(QStringLiteral("refused"));
        return quickMount(context, driver, accountId, letter, customName);
    };
    harness.serve(tableWith(std::move(handlers)));

    std::vector<std::shared_ptr<Received>> failing;
    {
        // While the test itself holds the driver, nothing below may wait for it.
        auto held = harness.driver.lock();
        failing.push_back(harness.invoke("mount_drive", mountArguments("gdrive-1", "Z")));
        failing.push_back(harness.invoke("mount_drive", mountArguments("gdrive-1", "1")));
        failing.push_back(harness.invoke("no_such_command", {}));
        failing.push_back(harness.invoke("mount_drive", mountArguments("gdrive-1", "GH")));
        failing.push_back(harness.invoke("unmount_drive", {}));
        failing.push_back(harness.invoke("logout", {{"provider", 1}}));
        failing.push_back(harness.invoke("authenticate_mega", {{"provider", "mega-1"}}));
        for (const auto& received : failing)
            QVERIFY2(Harness::waitForReply(received), "a refused call to answer");
    }
    for (const auto& received : failing)
        QVERIFY(!received->reply.ok);

    // The places they left are skipped: later calls get the driver.
    auto mount = harness.invoke("mount_drive", mountArguments("gdrive-1", "G"));
    auto unmount = harness.invoke("unmount_drive", {{"provider", "gdrive-1"}});
    harness.verifyEachRepliedOnce();
    QVERIFY(mount->reply.ok);
    QVERIFY(unmount->reply.ok);
    QCOMPARE(harness.log.entries(), QStringList({"mount gdrive-1", "unmount gdrive-1"}));
}

void TestCommandDispatch::replyToADestroyedDispatcherIsDropped() {
    Harness harness;
    Arrivals holding;
    DriveBehaviour handlers = quickHandlers(harness);
    handlers.unmountDrive = [&](const CommandContext&, DriverAccess& driver, const QString& accountId) {
        auto held = driver.lock();
        holding.arrive();
        harness.gate("unmount").pass();
        return accountId + QStringLiteral(" unmounted successfully");
    };
    harness.serve(tableWith(std::move(handlers)));

    auto unmount = harness.invoke("unmount_drive", {{"provider", "yandex-1"}});
    auto unknown = harness.invoke("no_such_command", {});
    QVERIFY2(holding.waitFor(1), "the first call to hold the driver");
    harness.dispatcher.reset();

    // The call still runs to its end; its reply has nowhere to go.
    harness.gate("unmount").open();
    QVERIFY2(waitUntil([&] { return harness.allFinished(); }), "the unmount to end");
    QCoreApplication::sendPostedEvents();
    QCOMPARE(unmount->count, 0);
    QCOMPARE(unknown->count, 0);
    auto afterwards = harness.driver.lock(); // the driver was let go
}

HALVORA_TEST_MAIN(TestCommandDispatch)
#include "test_command_dispatch.moc"
