// The work at start with the real engine, real FUSE mounts and the real secure store: the drives of
// the lists come back under their saved names, drives left by an earlier run are watched, the user's
// unmount wins over the pass, and lists that cannot be read are left exactly as they are.

#include <atomic>
#include <csignal>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "AccountIds.h"
#include "DriveFixture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestResults.h"
#include "WaitLimits.h"
#include "auth/oauth2/ConnectionMarker.h"
#include "commands/DriveCommands.h"
#include "commands/DriveHealth.h"
#include "commands/StartupPass.h"
#include "platform/Autostart.h"
#include "platform/MountPoints.h"
#include "vfs/AccountId.h"
#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/DriveWatchdog.h"
#include "vfs/rclone/DriverLock.h"

using namespace halvora;
using namespace std::chrono_literals;
using commands::AppSettings;
using commands::CommandContext;
using commands::StartupWork;
using vfs::rclone::DriverAccess;
using vfs::rclone::DriverLock;
using test::failureOf;
using test::freshAccountId;
using test::kMountWaitLimit;
using test::kStateWaitLimit;
using test::msecs;
using test::readFile;
using test::writeFile;

namespace {

// The value that follows an option on a process's command line; empty without one.
QString optionOf(qint64 pid, const QByteArray& option) {
    const QList<QByteArray> arguments = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).split('\0');
    const qsizetype at = arguments.indexOf(option);
    return at >= 0 && at + 1 < arguments.size() ? QString::fromUtf8(arguments.at(at + 1)) : QString();
}

QByteArray listOf(std::initializer_list<QJsonObject> records) {
    QJsonArray array;
    for (const QJsonObject& record : records)
        array.append(record);
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

class TestStartupPass : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::DriveFixture> m_drives;
    std::unique_ptr<DriverLock> m_lock;
    std::unique_ptr<vfs::rclone::DriveWatchdog> m_watchdog;
    std::shared_ptr<AppSettings> m_settings;
    CommandContext m_context;
    QStringList m_accounts;
    QStringList m_log;

    QString accountsDir() const { return m_drives->path("config/accounts"); }
    void writeList(const QString& provider, const QByteArray& content) {
        writeFile(accountsDir() + u'/' + provider + ".json", content);
    }

    // A fresh account of the provider with a remote of its own; signed in or not.
    QString account(const QString& provider, bool signedIn) {
        const QString id = freshAccountId(provider);
        m_accounts << id;
        m_drives->addRemote(*m_lock->lock(), id);
        const auto marker = auth::oauth2::ConnectionMarker::open(id, {});
        if (!marker)
            qFatal("the secure store cannot be opened: %s", qPrintable(marker.error()));
        if (signedIn && !marker->set(QStringLiteral("connected")))
            qFatal("the secure store does not keep a marker");
        return id;
    }

    // The application as it starts: the driver, and a watchdog that brings drives back through it.
    void startApplication() {
        vfs::rclone::MountSettings mounting = m_drives->settings();
        mounting.probeTimeout = 200ms;
        auto manager = m_drives->manager(mounting);
        vfs::rclone::RcloneManager* raw = manager.get();
        m_lock = std::make_unique<DriverLock>(std::move(manager));
        vfs::rclone::WatchdogSettings watching;
        watching.firstRestartDelay = 20ms;
        watching.maxRestartDelay = 100ms;
        watching.healthyReset = 300ms;
        vfs::rclone::WatchdogActions actions;
        actions.restart = commands::driveRestarter(*m_lock);
        m_watchdog = std::make_unique<vfs::rclone::DriveWatchdog>(watching, std::move(actions));
        raw->setMountObserver(m_watchdog.get());
        m_settings = std::make_shared<AppSettings>();
        m_settings->engine.roamingDataDir = m_drives->roamingDir();
        m_settings->engine.resourceDir = m_drives->resourceDir();
        m_settings->mount = m_drives->settings();
        m_context = CommandContext{m_settings, nullptr, m_lock.get()};
    }

    StartupWork work() {
        StartupWork work;
        work.readList = commands::accountListFiles(accountsDir());
        work.log = [this](const QString& line) { m_log << line; };
        return work;
    }

    // Runs the pass on a thread of its own, as the application does, while this thread serves the
    // watchdog's events.
    void runPass(const StartupWork& work) {
        std::unique_ptr<QThread> thread(QThread::create([&] { commands::runAutoMountPass(m_context, work); }));
        thread->start();
        QVERIFY2(QTest::qWaitFor([&] { return thread->isFinished(); }, msecs(kMountWaitLimit)), "the pass did not end");
        thread->wait();
    }

    bool isMounted(const vfs::DriveLetter& letter, const QString& accountId) const {
        return commands::checkMount(m_context, letter, accountId);
    }
    qint64 watchedEngine(const QString& accountId) const {
        const auto engine = m_watchdog->engineOf(accountId);
        return engine ? engine->pid : 0;
    }
    // The drive's name as its engine was given it.
    QString engineLabel(const QString& accountId) const { return optionOf(watchedEngine(accountId), "--volname"); }
    static QString label(const QString& accountId, const std::optional<QString>& name = std::nullopt) {
        return vfs::rclone::volumeLabel(vfs::AccountId::split(accountId).providerId, vfs::rclone::displayName(accountId, name));
    }
    QStringList mountLines() const { return m_log.filter(QStringLiteral("mounting")); }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>(test::testRoot() + QStringLiteral("/case-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_drives = std::make_unique<test::DriveFixture>(m_dir->path());
        m_log.clear();
        startApplication();
    }

    void cleanup() {
        for (const QString& id : std::as_const(m_accounts)) {
            if (const auto marker = auth::oauth2::ConnectionMarker::open(id, {}))
                marker->remove();
        }
        m_accounts.clear();
        m_watchdog.reset();
        m_lock.reset();
        m_drives->cleanUp();
        m_drives.reset();
        m_dir.reset();
    }

    // The whole work at start: start at login, then every signed-in account's drive, in the
    // sidebar's order of the providers, under its saved name; lists that cannot be read are logged
    // and never touched.
    void drivesComeBackWithSavedNames() {
        const QString named = account("gdrive", true);
        const QString signedOut = account("gdrive", false);
        const QString plain = account("dropbox", true);
        const QString blankName = account("yandex", true);
        // Written in another order than the sidebar's.
        writeList("yandex", listOf({{{"id", blankName}, {"letter", "Y"}, {"customName", ""}}}));
        writeList("dropbox", listOf({{{"id", plain}, {"letter", "D"}, {"kept", 1}}}));
        writeList("gdrive", listOf({{{"id", named}, {"letter", "G"}, {"customName", "Work files"}},
                                    {{"id", signedOut}, {"letter", "H"}, {"customName", "Old"}}}));
        // Lists the pass cannot read, each left byte for byte.
        const QList<std::pair<QString, QByteArray>> unreadable{
            {"mega", "{\"not\": \"a list\""},
            {"pcloud", "[{\"id\": \"../pcloud-1\", \"letter\": \"P\"}]"},
            {"onedrive", "[{\"id\": \"onedrive-1\", \"letter\": \"o\"}]"},
        };
        for (const auto& [provider, content] : unreadable)
            writeList(provider, content);
        const QByteArray gdriveList = readFile(accountsDir() + "/gdrive.json");

        StartupWork startup = work();
        const QString autostartDir = m_drives->path("autostart");
        startup.autostart = platform::AutostartEntry{.autostartDir = autostartDir,
                                                     .name = "halvora-test.desktop",
                                                     .displayName = "Halvora",
                                                     .lockPath = {},
                                                     .executable = "/usr/bin/halvora",
                                                     .arguments = {"--autostart"}};
        std::atomic_bool done = false;
        commands::startStartupWork(m_context, startup, [&done] { done = true; });
        QVERIFY2(QTest::qWaitFor([&] { return done.load(); }, msecs(kMountWaitLimit)), "the work at start did not end");

        QVERIFY(platform::desktopEntryText(*startup.autostart) ==
                QString::fromUtf8(readFile(autostartDir + "/halvora-test.desktop")));
        QCOMPARE(mountLines(),
                 QStringList({"Start-up: mounting " + named + " on G:", "Start-up: mounting " + plain + " on D:",
                              "Start-up: mounting " + blankName + " on Y:"}));
        QVERIFY(isMounted("G", named));
        QVERIFY(!isMounted("H", signedOut));
        QVERIFY(isMounted("D", plain));
        QVERIFY(isMounted("Y", blankName));
        // Every drive the pass mounted is watched, under its saved name.
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->watchedCount(), 3, msecs(kStateWaitLimit));
        QCOMPARE(engineLabel(named), label(named, "Work files"));
        QCOMPARE(engineLabel(plain), label(plain));
        QCOMPARE(engineLabel(blankName), label(blankName));

        for (const auto& [provider, content] : unreadable)
            QCOMPARE(readFile(accountsDir() + u'/' + provider + ".json"), content);
        QVERIFY2(m_log.filter(QRegularExpression("list of .* accounts is not a list")).size() == unreadable.size(),
                 qPrintable(m_log.join(u'\n')));
        QCOMPARE(readFile(accountsDir() + "/gdrive.json"), gdriveList);
        // Nothing was written beside them either.
        QCOMPARE(QDir(accountsDir()).entryList(QDir::Files | QDir::Hidden).size(), 6);
    }

    // A drive that an earlier run left mounted is not started again: its engine is watched from the
    // pass on, and when it dies the drive comes back under the record's letter and name.
    void driveLeftByAnEarlierRunIsWatched() {
        const QString id = account("gdrive", true);
        qint64 first = 0;
        {
            // The earlier run: a driver of its own, gone with its drive still mounted.
            auto earlier = m_drives->manager();
            const auto mounted = earlier->mount(id, "G", QStringLiteral("Old name"));
            QVERIFY2(mounted, failureOf(mounted));
            first = earlier->mountTable().find(id)->pid;
        }
        writeList("gdrive", listOf({{{"id", id}, {"letter", "G"}, {"customName", "Taken over"}}}));
        runPass(work());

        QTRY_COMPARE_WITH_TIMEOUT(watchedEngine(id), first, msecs(kStateWaitLimit));
        QVERIFY(mountLines().isEmpty());

        ::kill(pid_t(first), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(watchedEngine(id) != first && watchedEngine(id) != 0 &&
                                     m_watchdog->stateOf(id) == std::optional<QString>("live"),
                                 msecs(kStateWaitLimit));
        QVERIFY(isMounted("G", id));
        QCOMPARE(engineLabel(id), label(id, "Taken over"));
    }

    // The pass looked at the account, then the user took its drive down before the pass mounted it:
    // the drive stays down, and the pass goes on with the next record.
    void unmountDuringThePassIsNotUndone() {
        const QString unmounted = account("gdrive", true);
        const QString next = account("gdrive", true);
        DriverAccess earlier(*m_lock, std::nullopt);
        QVERIFY(commands::mountDrive(m_context, earlier, vfs::AccountId::split(unmounted), "G", std::nullopt));
        writeList("gdrive", listOf({{{"id", unmounted}, {"letter", "G"}}, {{"id", next}, {"letter", "H"}}}));

        StartupWork startup = work();
        startup.checkAuth = [this, unmounted](const CommandContext& context, const QString& accountId) {
            const auto signedIn = commands::checkAuth(context, accountId);
            if (accountId == unmounted) {
                DriverAccess user(*m_lock, std::nullopt);
                commands::unmountDrive(context, user, accountId);
            }
            return signedIn;
        };
        runPass(startup);

        QVERIFY2(!isMounted("G", unmounted), qPrintable(m_log.join(u'\n')));
        QVERIFY(!test::isListedMount(m_drives->mountPoint("G")));
        QVERIFY(isMounted("H", next));
        QCOMPARE(m_log.filter(unmounted),
                 QStringList{"Start-up: " + unmounted + " was taken down meanwhile; it stays down."});
    }
};

HALVORA_TEST_MAIN(TestStartupPass)

#include "test_startup_pass.moc"
