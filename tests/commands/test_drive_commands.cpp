// mount_drive, unmount_drive and check_mount with the real engine and real FUSE mounts: the
// commands' texts, the notification, the lock, and drives that outlive the application.

#include <csignal>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "DriveFixture.h"
#include "NotificationService.h"
#include "PrivateSessionBus.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "WaitLimits.h"
#include "commands/CommandDispatcher.h"
#include "commands/DriveCommands.h"
#include "platform/EngineProcesses.h"
#include "platform/MountPoints.h"
#include "platform/MountProcess.h"
#include "vfs/rclone/DriveNaming.h"

using namespace halvora;
using namespace halvora::commands;
using namespace std::chrono_literals;
using halvora::test::kMountWaitLimit;
using halvora::test::kStateWaitLimit;
using halvora::test::msecs;
using halvora::test::readFile;
using halvora::test::writeFile;

namespace {

// Set for a copy of this test that only mounts drives and exits, as an application that quits.
const char* const kChildRoot = "HALVORA_TEST_MOUNT_CHILD_ROOT";

// A command's answer, success or failure, as one text.
QString textOf(const std::expected<QString, vfs::Failure>& result) {
    return result ? *result : result.error().text;
}

// A command's answer with the failure's text alone.
std::expected<QString, QString> withText(const std::expected<QString, vfs::Failure>& result) {
    if (!result)
        return std::unexpected(result.error().text);
    return *result;
}

vfs::AccountId idOf(const QString& accountId) {
    return vfs::AccountId::split(accountId);
}

// Runs work on a thread of its own, as the application runs a command, while this thread keeps
// serving events (the notification service of a test lives here).
template <typename Work> void runAsCommand(Work work) {
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->start();
    QVERIFY(QTest::qWaitFor([&] { return thread->isFinished(); }, msecs(kMountWaitLimit)));
    thread->wait();
}

// A command running on a thread of its own, with a ticket taken when it was called.
class PendingMount {
public:
    PendingMount(const CommandContext& context, std::optional<DriverLock::Ticket> ticket, QString accountId,
                 vfs::DriveLetter letter)
        : m_access(*context.driver, std::move(ticket)) {
        m_thread.reset(QThread::create(
            [=, this] { m_result = withText(mountDrive(context, m_access, idOf(accountId), letter, std::nullopt)); }));
    }
    void start() { m_thread->start(); }
    bool isFinished() const { return m_thread->isFinished(); }
    std::expected<QString, QString> result() {
        if (!QTest::qWaitFor([&] { return m_thread->isFinished(); }, msecs(kMountWaitLimit)))
            return std::unexpected(QStringLiteral("still running"));
        m_thread->wait();
        return m_result;
    }

private:
    DriverAccess m_access;
    std::unique_ptr<QThread> m_thread;
    std::expected<QString, QString> m_result;
};

} // namespace

class TestDriveCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<test::PrivateSessionBus> m_bus;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::DriveFixture> m_drives;
    std::unique_ptr<DriverLock> m_lock;
    CommandContext m_context;

    std::vector<std::unique_ptr<QThread>> m_workers;

    QString path(const QString& relative) const { return m_drives->path(relative); }

    // Starts work on a thread of its own, as the application runs a command; cleanup() waits for it.
    template <typename Work> QThread* startCommand(Work work) {
        m_workers.emplace_back(QThread::create(std::move(work)));
        m_workers.back()->start();
        return m_workers.back().get();
    }
    // Runs work as a command; whether it ended within the time.
    template <typename Work> bool endsWithin(std::chrono::milliseconds timeout, Work work) {
        return startCommand(std::move(work))->wait(QDeadlineTimer(timeout));
    }

    // The commands' world: the driver behind its lock and the settings the lock-free commands read.
    void startApplication(const vfs::rclone::MountSettings& settings, const QByteArray& fakeEngine = {}) {
        auto manager = m_drives->manager(settings, fakeEngine);
        for (const char* account : {"gdrive-1", "acct-1", "acct-2"})
            m_drives->addRemote(*manager, account);
        auto appSettings = std::make_shared<AppSettings>();
        appSettings->engine.resourceDir = m_drives->resourceDir();
        appSettings->mount.mountRoot = settings.mountRoot;
        m_lock = std::make_unique<DriverLock>(std::move(manager));
        m_context = CommandContext{appSettings, nullptr, m_lock.get()};
    }
    void startApplication() { startApplication(m_drives->settings()); }

    std::expected<QString, QString> mount(const QString& accountId, const vfs::DriveLetter& letter) {
        std::expected<QString, QString> result;
        runAsCommand([&] {
            DriverAccess access(*m_lock, std::nullopt);
            result = withText(mountDrive(m_context, access, idOf(accountId), letter, std::nullopt));
        });
        return result;
    }

    // A call of the product's command table, as the page makes it.
    CommandReply call(const QString& name, const QJsonObject& arguments) {
        CommandDispatcher dispatcher(m_context);
        std::optional<CommandReply> received;
        dispatcher.invoke(name, arguments, [&](const CommandReply& reply) { received = reply; });
        if (!QTest::qWaitFor([&] { return received.has_value(); }, msecs(kMountWaitLimit)))
            return {false, QStringLiteral("no reply to %1").arg(name)};
        return *received;
    }

    std::pair<QString, QString> enginePaths() {
        const DriverLock::Guard driver = m_lock->lock();
        return {driver->configPath(), driver->enginePath()};
    }

    QString unmount(const QString& accountId) {
        DriverAccess access(*m_lock, std::nullopt);
        return unmountDrive(m_context, access, accountId);
    }

    // An engine that writes its remote into a file, waits until the test releases that remote,
    // and then becomes the real engine.
    QByteArray heldEngine() const {
        return "case \"$1\" in version | help) exec /usr/bin/rclone \"$@\" ;; esac\necho \"$2\" >> '" +
               path("started").toUtf8() + "'\nwhile [ ! -e '" + path("release-").toUtf8() +
               "'\"$2\" ]; do sleep 0.01; done\nexec /usr/bin/rclone \"$@\"\n";
    }
    QStringList startedEngines() const {
        return QString::fromUtf8(readFile(path("started"))).split(u'\n', Qt::SkipEmptyParts);
    }
    void release(const QString& remote) { writeFile(path("release-" + remote), ""); }

private slots:
    void initTestCase() {
        m_bus = std::make_unique<test::PrivateSessionBus>();
        // Before anything in this process uses the session bus: no test reaches the desktop's.
        if (!m_bus->address().isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
    }

    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_drives = std::make_unique<test::DriveFixture>(m_dir->path());
    }

    void cleanup() {
        // Engines first: a command still running may be waiting on one.
        m_drives->cleanUp();
        for (const auto& worker : m_workers)
            QVERIFY2(worker->wait(QDeadlineTimer(60s)), "a command did not end with the engines");
        m_workers.clear();
        m_lock.reset();
        m_drives->cleanUp();
        QVERIFY2(!test::isListedMount(m_drives->mountPoint("G")), "a mount was left behind");
        m_drives.reset();
        m_dir.reset();
    }

    void mountUseAndUnmount() {
        startApplication();
        writeFile(m_drives->backDir("acct-1") + "/hello.txt", "hello");
        QVERIFY(!checkMount(m_context, "G"));

        QCOMPARE(mount("acct-1", "g"), QStringLiteral("acct-1 mounted successfully on g:"));
        QVERIFY(checkMount(m_context, "G"));
        QVERIFY(checkMount(m_context, "g"));
        QVERIFY(!checkMount(m_context, "H"));
        const QString drive = m_drives->mountPoint("G");
        QCOMPARE(readFile(drive + "/hello.txt"), QByteArray("hello"));
        writeFile(drive + "/docs/new.txt", "new");
        QCOMPARE(QDir(drive).entryList(QDir::Files), QStringList{"hello.txt"});
        QCOMPARE(readFile(drive + "/docs/new.txt"), QByteArray("new"));

        QCOMPARE(unmount("acct-1"), QStringLiteral("acct-1 unmounted successfully"));
        QVERIFY(!checkMount(m_context, "G"));
        QVERIFY(!test::isListedMount(drive));
        QCOMPARE(readFile(m_drives->backDir("acct-1") + "/docs/new.txt"), QByteArray("new"));
        // Unmounting what is not mounted says the same.
        QCOMPARE(unmount("acct-1"), QStringLiteral("acct-1 unmounted successfully"));
    }

    void invalidLetterIsRefusedBeforeAnythingHappens_data() {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("refusal");
        const auto notOne = [](const QString& letter) {
            return QStringLiteral("invalid args `letter` for command `mount_drive`: invalid value: string \"%1\", "
                                  "expected a single character")
                .arg(letter);
        };
        QTest::newRow("empty") << "" << notOne("");
        QTest::newRow("digit") << "1" << vfs::invalidDriveLetterText("1");
        QTest::newRow("two letters") << "GH" << notOne("GH");
        QTest::newRow("path") << "../G" << notOne("../G");
        QTest::newRow("non-ASCII") << QStringLiteral("\u00d6") << vfs::invalidDriveLetterText(QStringLiteral("\u00d6"));
    }
    void invalidLetterIsRefusedBeforeAnythingHappens() {
        QFETCH(QString, letter);
        QFETCH(QString, refusal);
        startApplication(m_drives->settings(), "echo started > '" + path("started").toUtf8() + "'\n");
        const CommandReply mounted = call("mount_drive", {{"provider", "acct-1"}, {"letter", letter}});
        QVERIFY(!mounted.ok);
        QCOMPARE(mounted.value.toString(), refusal);
        QVERIFY(!QFile::exists(path("started")));
        QVERIFY(QDir(m_drives->mountRoot()).isEmpty());
        QVERIFY(!QFile::exists(m_drives->logDir()));
        const CommandReply checked = call("check_mount", {{"letter", letter}});
        QVERIFY(!(checked.ok && checked.value.toBool()));
    }

    void failureTextIsTheCommandsFailure() {
        startApplication(m_drives->settings(), "echo 'Fatal error: unknown backend' >&2\nexit 1\n");
        QCOMPARE(mount("acct-1", "G").error(), QStringLiteral("Mount failed: Fatal error: unknown backend"));
        // Through the table the page gets the failure's kind beside its text.
        const CommandReply busy = call("mount_drive", {{"provider", "acct-2"}, {"letter", "G"}});
        QVERIFY(!busy.ok);
        QCOMPARE(busy.value.toString(), QStringLiteral("Mount failed: Fatal error: unknown backend"));
        QCOMPARE(busy.kind, vfs::FailureKind::Other);
    }

    void notificationNamesProviderDriveAndPicture() {
        if (m_bus->address().isEmpty())
            QSKIP("no dbus-daemon to run a private session bus");
        startApplication();
        // The drive icon and the notification's picture of the provider, as an installed copy has them.
        writeFile(m_drives->resourceDir() + "/icons/gdrive.ico", "icon");
        writeFile(m_drives->resourceDir() + "/icons/gdrive.png", "picture");
        test::NotificationService service(m_bus->address());
        QVERIFY(service.isRegistered());
        QCOMPARE(mount("gdrive-1", "G"), QStringLiteral("gdrive-1 mounted successfully on G:"));
        QCOMPARE(service.received().size(), 1);
        // A second request for the drive that is there (the start-up pass and a card at once)
        // answers the same and announces nothing more.
        QCOMPARE(mount("gdrive-1", "g"), QStringLiteral("gdrive-1 mounted successfully on g:"));
        QCOMPARE(service.received().size(), 1);
        const test::ReceivedNotification shown = service.received().front();
        QCOMPARE(shown.appName, QStringLiteral("Halvora"));
        QCOMPARE(shown.summary, QStringLiteral("Gdrive Connected"));
        QCOMPARE(shown.body, QStringLiteral("Your cloud drive is ready and mounted on G:"));
        const QString picture = QUrl::fromLocalFile(m_drives->resourceDir() + "/icons/gdrive.png").toString();
        QCOMPARE(shown.appIcon, picture);
        QCOMPARE(shown.hints.value("image-path").toString(), picture);
        unmount("gdrive-1");
    }

    void mountSucceedsWithoutNotificationService() {
        startApplication();
        QCOMPARE(mount("gdrive-1", "G"), QStringLiteral("gdrive-1 mounted successfully on G:"));
        QVERIFY(checkMount(m_context, "G"));
        unmount("gdrive-1");
    }

    void deadDriveIsNotMountedAndComesBack() {
        startApplication();
        writeFile(m_drives->backDir("acct-1") + "/kept.txt", "kept");
        QVERIFY(mount("acct-1", "G"));
        const auto [configPath, enginePath] = enginePaths();
        const auto engines = platform::findEngineMounts("acct-1:", configPath, enginePath);
        QCOMPARE(engines.size(), size_t(1));
        ::kill(pid_t(engines.front().process.pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!checkMount(m_context, "G"), msecs(kStateWaitLimit));

        QCOMPARE(mount("acct-1", "G"), QStringLiteral("acct-1 mounted successfully on G:"));
        QVERIFY(checkMount(m_context, "G"));
        QCOMPARE(readFile(m_drives->mountPoint("G") + "/kept.txt"), QByteArray("kept"));
        unmount("acct-1");
        QVERIFY(!test::isListedMount(m_drives->mountPoint("G")));
    }

    // A stopped engine answers nothing on its drive. The commands still answer, the hung drive is
    // taken down, and the account mounts again; another account's drive stays as it was.
    void hungDriveHoldsNoCommand() {
        startApplication();
        QVERIFY(mount("acct-1", "G"));
        QVERIFY(mount("acct-2", "H"));
        const auto [configPath, enginePath] = enginePaths();
        const auto engines = platform::findEngineMounts("acct-1:", configPath, enginePath);
        QCOMPARE(engines.size(), size_t(1));
        const platform::ProcessIdentity hung = engines.front().process;
        const test::StoppedEngine stopped(hung);
        QVERIFY(stopped.isStopped());

        // What the commands give, kept where a command that outlives a failing test can still write.
        struct Run {
            Run(DriverLock& lock)
                : unmountAccess(lock, lock.reserve())
                , otherAccess(lock, lock.reserve())
                , againAccess(lock, {}) {}
            bool mounted = true;
            QString unmounted;
            std::expected<QString, vfs::Failure> other, again;
            DriverAccess unmountAccess, otherAccess, againAccess;
        };
        const auto run = std::make_shared<Run>(*m_lock);
        QVERIFY2(endsWithin(20s, [run, this] { run->mounted = checkMount(m_context, "G"); }),
                 "check_mount waited for the hung drive");
        QVERIFY(!run->mounted);

        // unmount_drive, then a mount of another account queued behind it, while check_mount answers.
        QThread* unmounting =
            startCommand([run, this] { run->unmounted = unmountDrive(m_context, run->unmountAccess, "acct-1"); });
        QThread* mountingOther = startCommand(
            [run, this] { run->other = mountDrive(m_context, run->otherAccess, idOf("acct-2"), "H", {}); });
        QVERIFY(checkMount(m_context, "H"));
        QVERIFY2(unmounting->wait(QDeadlineTimer(20s)), "unmount_drive waited for the hung drive");
        QCOMPARE(run->unmounted, QStringLiteral("acct-1 unmounted successfully"));
        QVERIFY2(mountingOther->wait(QDeadlineTimer(20s)), "a command behind unmount_drive was held");
        QCOMPARE(textOf(run->other), QStringLiteral("acct-2 mounted successfully on H:"));
        QVERIFY(platform::hasExited(hung));
        QVERIFY(!test::isListedMount(m_drives->mountPoint("G")));

        QVERIFY2(
            endsWithin(20s,
                       [run, this] { run->again = mountDrive(m_context, run->againAccess, idOf("acct-1"), "G", {}); }),
            "mount_drive after the hung drive did not end");
        QCOMPARE(textOf(run->again), QStringLiteral("acct-1 mounted successfully on G:"));
        QVERIFY(checkMount(m_context, "G"));
        QVERIFY(checkMount(m_context, "H"));
        unmount("acct-1");
        unmount("acct-2");
        QVERIFY(!test::isListedMount(m_drives->mountPoint("G")));
        QVERIFY(!test::isListedMount(m_drives->mountPoint("H")));
    }

    // With an account, check_mount is true only for that account's live drive on the letter.
    void checkMountForAnAccount() {
        startApplication();
        QVERIFY(mount("acct-2", "G"));
        struct Case {
            vfs::DriveLetter letter;
            std::optional<QString> account;
            bool mounted;
        };
        const Case cases[] = {
            {"G", std::nullopt, true},
            {"g", QStringLiteral("acct-2"), true},
            {"G", QStringLiteral("acct-1"), false},
            {"G", QStringLiteral("ACCT-2"), false},
            {"G", QStringLiteral("acct"), false},
            {"G", QString(), false},
            {"H", QStringLiteral("acct-2"), false},
            {"H", std::nullopt, false},
        };
        for (const Case& c : cases) {
            QVERIFY2(checkMount(m_context, c.letter, c.account) == c.mounted,
                     qPrintable(c.letter.text() + " " + c.account.value_or("(no account)")));
        }
        // Its drive dead, the account's check is false as well.
        const auto [configPath, enginePath] = enginePaths();
        const auto engines = platform::findEngineMounts("acct-2:", configPath, enginePath);
        QCOMPARE(engines.size(), size_t(1));
        ::kill(pid_t(engines.front().process.pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!checkMount(m_context, "G", QStringLiteral("acct-2")), msecs(kStateWaitLimit));
        QVERIFY(!checkMount(m_context, "G"));
        unmount("acct-2");
    }

    void checkMountAnswersWhileAMountHoldsTheLock() {
        startApplication(m_drives->settings(), heldEngine());
        PendingMount pending(m_context, std::nullopt, "acct-1", "G");
        pending.start();
        QTRY_COMPARE_WITH_TIMEOUT(startedEngines(), QStringList{"acct-1:"}, msecs(kStateWaitLimit));
        // The mount holds the lock and waits for its engine; the check does not wait for either.
        QVERIFY(!checkMount(m_context, "G"));
        QVERIFY(!pending.isFinished());
        release("acct-1:");
        QCOMPARE(pending.result(), QStringLiteral("acct-1 mounted successfully on G:"));
        QVERIFY(checkMount(m_context, "G"));
        unmount("acct-1");
    }

    void mountsRunInCallOrder() {
        startApplication(m_drives->settings(), heldEngine());
        // Called in this order; their threads start the other way round.
        PendingMount first(m_context, m_lock->reserve(), "acct-1", "G");
        PendingMount second(m_context, m_lock->reserve(), "acct-2", "H");
        second.start();
        first.start();
        QTRY_COMPARE_WITH_TIMEOUT(startedEngines(), QStringList{"acct-1:"}, msecs(kStateWaitLimit));
        QVERIFY(!second.isFinished());
        release("acct-1:");
        QCOMPARE(first.result(), QStringLiteral("acct-1 mounted successfully on G:"));
        QTRY_COMPARE_WITH_TIMEOUT(startedEngines(), QStringList({"acct-1:", "acct-2:"}), msecs(kStateWaitLimit));
        release("acct-2:");
        QCOMPARE(second.result(), QStringLiteral("acct-2 mounted successfully on H:"));
        QVERIFY(checkMount(m_context, "G"));
        QVERIFY(checkMount(m_context, "H"));
        unmount("acct-1");
        unmount("acct-2");
    }

    void driveOutlivesTheApplication() {
        // The first run mounts two accounts and quits.
        QProcess firstRun;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChildRoot, m_dir->path());
        firstRun.setProcessEnvironment(environment);
        firstRun.setProcessChannelMode(QProcess::ForwardedChannels);
        firstRun.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(firstRun.waitForFinished(msecs(kMountWaitLimit)));
        QCOMPARE(firstRun.exitCode(), 0);

        // A mount of the user's own of the same remote name, with a configuration of their own.
        writeFile(path("users-own.conf"),
                  "[acct-1]\ntype = alias\nremote = " + m_drives->backDir("acct-1").toUtf8() + "\n");
        const QString usersMount = path("users-own-mount");
        QDir().mkpath(usersMount);
        const auto users = platform::startMountProcess(
            "/usr/bin/rclone", {"mount", "acct-1:", usersMount, "--config", path("users-own.conf")}, path("users.log"));
        QVERIFY(users);
        QTRY_VERIFY_WITH_TIMEOUT(platform::mountStatus(usersMount).state == platform::MountState::Live,
                                 msecs(kStateWaitLimit));

        // The drives are still there, and usable, with the application gone.
        startApplication();
        QVERIFY(checkMount(m_context, "G"));
        QVERIFY(checkMount(m_context, "H"));
        writeFile(m_drives->mountPoint("G") + "/after-quit.txt", "still works");
        const auto [configPath, enginePath] = enginePaths();
        const auto firstRunEngines = platform::findEngineMounts("acct-1:", configPath, enginePath);
        QCOMPARE(firstRunEngines.size(), size_t(1));
        const auto otherAccount = platform::findEngineMounts("acct-2:", configPath, enginePath);
        QCOMPARE(otherAccount.size(), size_t(1));

        // The next run knows nothing of them, and still takes the drive down.
        QCOMPARE(unmount("acct-1"), QStringLiteral("acct-1 unmounted successfully"));
        QVERIFY(!checkMount(m_context, "G"));
        QVERIFY(!test::isListedMount(m_drives->mountPoint("G")));
        QVERIFY(platform::hasExited(firstRunEngines.front().process));
        QVERIFY(platform::findEngineMounts("acct-1:", configPath, enginePath).empty());
        QCOMPARE(readFile(m_drives->backDir("acct-1") + "/after-quit.txt"), QByteArray("still works"));

        // Another account's engine and the user's own mount are left running.
        QVERIFY(!platform::hasExited(otherAccount.front().process));
        QVERIFY(checkMount(m_context, "H"));
        QVERIFY(!platform::hasExited(*users));
        QCOMPARE(platform::mountStatus(usersMount).state, platform::MountState::Live);
        unmount("acct-2");
        QVERIFY(!checkMount(m_context, "H"));
    }
};

// The first run of driveOutlivesTheApplication: mount two drives, then end like the application does.
static int mountAndQuit(const QString& root) {
    test::DriveFixture drives(root);
    auto manager = drives.manager();
    for (const auto& [account, letter] :
         {std::pair{"acct-1", vfs::DriveLetter("G")}, std::pair{"acct-2", vfs::DriveLetter("H")}}) {
        drives.addRemote(*manager, account);
        if (auto mounted = manager->mount(account, letter, std::nullopt); !mounted) {
            qCritical("%s", qPrintable(mounted.error().text));
            return 1;
        }
    }
    // Nothing of ours runs at exit; in particular the fixture must not clean up.
    std::quick_exit(0);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildRoot)) {
        QCoreApplication app(argc, argv);
        return mountAndQuit(qEnvironmentVariable(kChildRoot));
    }
    halvora::test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestDriveCommands tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_drive_commands.moc"
