// The watchdog with the real engine and real FUSE mounts: drives whose engine dies or hangs come back
// by themselves, a drive that cannot come back is given up on, and a refused sign-in is never retried.

#include <csignal>
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>

#include "DriveFixture.h"
#include "FakeHttpServer.h"
#include "TestFiles.h"
#include "WaitLimits.h"
#include "commands/DriveHealth.h"
#include "commands/HealthCommands.h"
#include "platform/DriveWatch.h"
#include "platform/MountPoints.h"
#include "vfs/rclone/CacheLimit.h"
#include "vfs/rclone/DriveWatchdog.h"
#include "vfs/rclone/DriverLock.h"
#include "vfs/rclone/EngineErrors.h"
#include "vfs/rclone/MountArguments.h"

using namespace halvora;
using namespace std::chrono_literals;
using halvora::test::kCommandWaitLimit;
using halvora::test::kStateWaitLimit;
using halvora::test::msecs;
using halvora::test::readFile;
using halvora::test::writeFile;

Q_DECLARE_METATYPE(vfs::rclone::EngineProblem)

class TestDriveWatchdog : public QObject {
    Q_OBJECT

    struct Notice {
        QString title;
        QString body;
    };

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::DriveFixture> m_drives;
    std::unique_ptr<vfs::rclone::DriverLock> m_lock;
    std::unique_ptr<vfs::rclone::DriveWatchdog> m_watchdog;
    QStringList m_states;
    QStringList m_details;
    QList<Notice> m_notices;
    QList<int> m_pending;
    int m_restarts = 0;
    vfs::rclone::WatchdogSettings m_settings;
    // While set, attempts to bring a drive back fail with this text, as the engine gives it.
    vfs::Failure m_restartFailure;

    // Short waits throughout: the product's are seconds and minutes.
    static vfs::rclone::WatchdogSettings shortSettings() {
        vfs::rclone::WatchdogSettings settings;
        settings.hangCheckInterval = 100ms;
        settings.hangTimeout = 600ms;
        settings.firstRestartDelay = 20ms;
        settings.maxRestartDelay = 100ms;
        settings.maxRestartAttempts = 3;
        settings.healthyReset = 300ms;
        settings.spaceCheckInterval = 100ms;
        settings.stallGrace = 300ms;
        return settings;
    }

    // Whether the kernel's FUSE control files are there: scripts/test.sh mounts them in the tests'
    // own mount namespace, a desktop's systemd on the host.
    static bool fuseControlMounted() {
        const std::optional<platform::MountInfoEntry> listed = platform::listedMountAt(platform::kFuseControlDir);
        return listed && listed->fileSystemType == QStringLiteral("fusectl");
    }

    // Mounts the account's drive on G: a folder of its own, or the remote of the section given.
    void start(const QString& accountId, const QString& section = {}) {
        vfs::rclone::MountSettings mountSettings = m_drives->settings();
        mountSettings.probeTimeout = 200ms;
        watch(mountSettings, m_settings);
        if (section.isEmpty())
            m_drives->addRemote(*m_lock->lock(), accountId);
        else
            QVERIFY(m_lock->lock()->writeRemoteSection(accountId, section));
        const auto mounted = m_lock->lock()->mount(accountId, "G", std::nullopt);
        QVERIFY2(mounted, qPrintable(mounted ? QString() : mounted.error().text));
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->stateOf(accountId), std::optional<QString>("live"), 5000);
    }

    // The engine driver (on the real engine, or on a script in front of it) and a watchdog of its drives.
    void watch(const vfs::rclone::MountSettings& mountSettings, const vfs::rclone::WatchdogSettings& settings,
               const QByteArray& engine = {}) {
        auto manager = m_drives->manager(mountSettings, engine);
        vfs::rclone::RcloneManager* raw = manager.get();
        m_lock = std::make_unique<vfs::rclone::DriverLock>(std::move(manager));
        auto restart = commands::driveRestarter(*m_lock);
        vfs::rclone::WatchdogActions actions;
        actions.restart = [this, restart](const vfs::rclone::WatchedDrive& drive, const std::function<bool()>& wanted) {
            ++m_restarts;
            if (!m_restartFailure.text.isEmpty())
                return vfs::rclone::RestartResult{vfs::rclone::restartKindOf(m_restartFailure.kind), m_restartFailure.text};
            return restart(drive, wanted);
        };
        actions.stateChanged = [this](const vfs::rclone::DriveStateEvent& event) {
            m_states << event.accountId + u' ' + event.letter + u' ' + event.state;
            m_details << event.detail;
        };
        actions.notify = [this](const QString&, const QString& title, const QString& body) {
            m_notices.append({title, body});
        };
        actions.pendingChanged = [this](int files) { m_pending.append(files); };
        actions.remount = commands::driveRemounter(*m_lock);
        m_watchdog = std::make_unique<vfs::rclone::DriveWatchdog>(settings, std::move(actions));
        raw->setMountObserver(m_watchdog.get());
    }

    // The cache limit that a drive's engine runs with (--vfs-cache-max-size), in MiB.
    qint64 engineCacheLimitMiB(const QString& accountId) const {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(engine(accountId).pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        const qsizetype at = arguments.indexOf("--vfs-cache-max-size");
        if (at < 0 || at + 1 >= arguments.size())
            return -1;
        QByteArray value = arguments.at(at + 1);
        const qint64 unit = value.endsWith('G') ? 1024 : 1;
        value.chop(1);
        return value.toLongLong() * unit;
    }

    // Puts a tmpfs disk of the given size where the engine caches live, and takes it away again at
    // the end of the test, after every drive.
    [[nodiscard]] bool cacheDisk(const QByteArray& size) {
        QDir().mkpath(m_drives->cacheDir());
        return ::mount("tmpfs", QFile::encodeName(m_drives->cacheDir()).constData(), "tmpfs", 0,
                       ("size=" + size).constData()) == 0;
    }
    void removeCacheDisk() {
        m_watchdog.reset();
        m_lock.reset();
        m_drives->cleanUp();
        ::umount2(QFile::encodeName(m_drives->cacheDir()).constData(), MNT_DETACH);
    }

    // Small disks: a reserve of 16 MiB and no floor to speak of, so the limits follow the space.
    static vfs::rclone::CacheLimitSettings smallDiskLimits() {
        vfs::rclone::CacheLimitSettings limits;
        limits.minimumReserve = qint64(16) << 20;
        limits.reserveShare = 0;
        limits.floor = qint64(1) << 20;
        return limits;
    }

    platform::ProcessIdentity engine(const QString& accountId) const {
        const auto found = m_watchdog->engineOf(accountId);
        return found ? *found : platform::ProcessIdentity{};
    }

    bool isLiveDrive(const QString& accountId) const {
        return platform::isLiveMountOf(platform::mountStatus(m_drives->mountPoint("G"), 200ms),
                                       vfs::rclone::driveSource(accountId), m_lock->configPath());
    }

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_drives = std::make_unique<test::DriveFixture>(m_dir->path());
        m_states.clear();
        m_details.clear();
        m_notices.clear();
        m_pending.clear();
        m_restarts = 0;
        m_settings = shortSettings();
        m_restartFailure = {};
    }

    void cleanup() {
        m_watchdog.reset();
        m_lock.reset();
        m_drives->cleanUp();
        m_drives.reset();
        m_dir.reset();
    }

    void killedEngineComesBackWithoutACommand() {
        start("acct-1");
        writeFile(m_drives->backDir("acct-1") + "/file.txt", "still here");
        const platform::ProcessIdentity first = engine("acct-1");
        ::kill(pid_t(first.pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(m_states.contains("acct-1 G restarting"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(m_watchdog->stateOf("acct-1") == std::optional<QString>("live") &&
                                     engine("acct-1").pid != first.pid,
                                 msecs(kStateWaitLimit));
        QVERIFY(isLiveDrive("acct-1"));
        QCOMPARE(readFile(m_drives->mountPoint("G") + "/file.txt"), QByteArray("still here"));
        // The first automatic re-mount of a session says so, once.
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(m_notices[0].body.contains("G:"));

        ::kill(pid_t(engine("acct-1").pid), SIGKILL);
        const qint64 second = engine("acct-1").pid;
        QTRY_VERIFY_WITH_TIMEOUT(m_watchdog->stateOf("acct-1") == std::optional<QString>("live") &&
                                     engine("acct-1").pid != second,
                                 msecs(kStateWaitLimit));
        QCOMPARE(m_notices.size(), 1);
    }

    void stoppedEngineIsReleasedAndComesBack_data() {
        QTest::addColumn<bool>("countsWaiting");
        QTest::newRow("kernel's count of waiting requests") << true;
        QTest::newRow("looks at the root") << false;
    }

    void stoppedEngineIsReleasedAndComesBack() {
        QFETCH(bool, countsWaiting);
        if (!countsWaiting)
            m_settings.fuseControlDir = m_dir->path() + "/no-fuse-control";
        else if (!fuseControlMounted())
            QSKIP("The FUSE control file system is not mounted on /sys/fs/fuse/connections. Run the tests with "
                  "scripts/test.sh, which mounts it in their own namespace, or mount it: mount -t fusectl fusectl "
                  "/sys/fs/fuse/connections");
        start("acct-1");
        if (countsWaiting) {
            // The requests of the mount itself, and the watchdog's looks they caused, are answered
            // first: the engine is stopped with nobody waiting on it.
            const auto quiet = [&] {
                return platform::fuseWaitingRequests(m_drives->mountPoint("G")) == std::optional<int>(0);
            };
            QTRY_VERIFY_WITH_TIMEOUT(quiet(), 5000);
            QTest::qWait(3 * msecs(m_settings.hangCheckInterval));
            QVERIFY(quiet());
        }
        const platform::ProcessIdentity first = engine("acct-1");
        // A reader of the drive in a process of its own: a request of it waits on a stopped engine
        // until SIGKILL (SIGTERM does not free it).
        QProcess reader;
        const auto endReader = qScopeGuard([&] {
            reader.kill();
            reader.waitForFinished(5000);
        });
        {
            const test::StoppedEngine stopped(first);
            QVERIFY(stopped.isStopped());
            if (countsWaiting) {
                // Nobody waits on the stopped engine: it is left alone.
                QTest::qWait(3 * msecs(m_settings.hangTimeout));
                QCOMPARE(m_restarts, 0);
                QCOMPARE(m_watchdog->stateOf("acct-1"), std::optional<QString>("live"));
                reader.start("ls", {m_drives->mountPoint("G")});
                QVERIFY(reader.waitForStarted(5000));
            }
            QTRY_VERIFY_WITH_TIMEOUT(m_states.contains("acct-1 G restarting"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(m_watchdog->stateOf("acct-1") == std::optional<QString>("live") &&
                                         engine("acct-1").pid != first.pid,
                                     msecs(kStateWaitLimit));
        }
        QVERIFY(platform::hasExited(first));
        QVERIFY(isLiveDrive("acct-1"));
        if (countsWaiting) {
            // Bringing the drive back cut the reader's request loose.
            QTRY_COMPARE_WITH_TIMEOUT(reader.state(), QProcess::NotRunning, 5000);
        }
    }

    void engineThatKeepsDyingIsGivenUp() {
        // Each new engine is killed long before it has stayed up for the settled time.
        m_settings.healthyReset = 3s;
        start("acct-1");
        qint64 pid = engine("acct-1").pid;
        ::kill(pid_t(pid), SIGKILL);
        for (int killed = 1; killed <= 2 * m_settings.maxRestartAttempts; ++killed) {
            QTRY_VERIFY_WITH_TIMEOUT(engine("acct-1").pid != pid ||
                                         m_watchdog->stateOf("acct-1") == std::optional<QString>("dead"),
                                     msecs(kStateWaitLimit));
            if (m_watchdog->stateOf("acct-1") == std::optional<QString>("dead"))
                break;
            pid = engine("acct-1").pid;
            ::kill(pid_t(pid), SIGKILL);
        }
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->stateOf("acct-1"), std::optional<QString>("dead"),
                                  msecs(kStateWaitLimit));
        QCOMPARE(m_restarts, m_settings.maxRestartAttempts);
        // Between the attempts the drive was never shown as working.
        QCOMPARE(m_states.count("acct-1 G live"), 1);
        QCOMPARE(m_states.first(), QStringLiteral("acct-1 G live"));
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(m_notices[0].title.contains("stopped working"));
    }

    void wakeOrNetworkBringsBackAWaitingOrGivenUpDrive_data() {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("stateMeanwhile");
        // What the engine says when the provider cannot be reached (measured with rclone 1.60.1).
        QTest::newRow("network away")
            << "2026/12/17 09:54:12 CRITICAL: Failed to create file system for \"acct-1:\": couldn't "
               "fetch token - maybe it has expired? - refresh with \"rclone config reconnect acct-1:\": Post "
               "\"http://127.0.0.1:9/token\": dial tcp 127.0.0.1:9: connect: connection refused"
            << "restarting";
        QTest::newRow("other failure") << "2026/12/17 09:54:12 CRITICAL: Fatal error: failed to mount "
                                          "FUSE fs: fusermount: exit status 1"
                                       << "dead";
    }

    void wakeOrNetworkBringsBackAWaitingOrGivenUpDrive() {
        QFETCH(QString, failure);
        QFETCH(QString, stateMeanwhile);
        // One counted failure gives up; only a wake or the network coming back ends the longest wait.
        m_settings.maxRestartAttempts = 1;
        m_settings.maxRestartDelay = 1h;
        start("acct-1");
        const qint64 first = engine("acct-1").pid;
        // The restart fails as a mount whose engine ended with this text.
        m_restartFailure = std::get<vfs::rclone::MountFailure>(
            vfs::rclone::classifyEngineExit(failure.toUtf8(), "G", platform::fileSystemLayer()));
        ::kill(pid_t(first), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(m_restarts, 1, msecs(kStateWaitLimit));
        QTest::qWait(300);
        QCOMPARE(m_restarts, 1);
        QCOMPARE(m_watchdog->stateOf("acct-1"), std::optional<QString>(stateMeanwhile));

        m_restartFailure = {};
        m_watchdog->checkNow();
        QTRY_VERIFY_WITH_TIMEOUT(m_watchdog->stateOf("acct-1") == std::optional<QString>("live") &&
                                     engine("acct-1").pid != first,
                                 msecs(kStateWaitLimit));
        QCOMPARE(m_restarts, 2);
        QVERIFY(isLiveDrive("acct-1"));
    }

    void userUnmountIsNotUndone() {
        start("acct-1");
        m_lock->lock()->unmount("acct-1");
        QTRY_VERIFY_WITH_TIMEOUT(m_states.contains("acct-1 G stopped"), 5000);
        QTest::qWait(500);
        QCOMPARE(m_restarts, 0);
        QVERIFY(!platform::listedMountAt(m_drives->mountPoint("G")));
        QVERIFY(!m_watchdog->stateOf("acct-1"));
    }

    void givesUpAfterTheLimit() {
        start("acct-1");
        // Every later mount fails: the log folder is a file now.
        QVERIFY(QDir(m_drives->logDir()).removeRecursively());
        writeFile(m_drives->logDir(), "in the way");
        ::kill(pid_t(engine("acct-1").pid), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->stateOf("acct-1"), std::optional<QString>("dead"),
                                  msecs(kStateWaitLimit));
        QCOMPARE(m_restarts, shortSettings().maxRestartAttempts);
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(m_notices[0].body.contains("press Mount"));
        QTest::qWait(500);
        QCOMPARE(m_restarts, shortSettings().maxRestartAttempts);

        // Mounting by hand starts afresh.
        QFile::remove(m_drives->logDir());
        QVERIFY(m_lock->lock()->mount("acct-1", "G", std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->stateOf("acct-1"), std::optional<QString>("live"), 5000);
    }

    void refusedSignInIsNotRetried() {
        start("acct-1");
        // The account's sign-in is gone: the engine refuses the token without any network.
        const QString section = "[acct-1]\ntype = drive\nclient_id = x\nclient_secret = y\n"
                                "token = {\"access_token\":\"a\",\"refresh_token\":\"\",\"token_type\":\"Bearer\","
                                "\"expiry\":\"2001-01-01T00:00:00Z\"}\n";
        QVERIFY(m_lock->lock()->writeRemoteSection("acct-1", section));
        ::kill(pid_t(engine("acct-1").pid), SIGKILL);
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->stateOf("acct-1"), std::optional<QString>("needs-sign-in"),
                                  msecs(kCommandWaitLimit));
        QCOMPARE(m_restarts, 1);
        QTest::qWait(500);
        QCOMPARE(m_restarts, 1);
    }

    void countsPendingUploadsDownToZero() {
        start("acct-1");
        // The engine sends a file a few seconds after it was closed; until then it is pending.
        writeFile(m_drives->mountPoint("G") + "/new.txt", "to be sent");
        QTRY_VERIFY_WITH_TIMEOUT(m_pending.contains(1), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_pending.isEmpty() && m_pending.last() == 0, msecs(kStateWaitLimit));
        QCOMPARE(readFile(m_drives->backDir("acct-1") + "/new.txt"), QByteArray("to be sent"));
    }

    void readsWhatTheRunningEngineLogs() {
        start("acct-1");
        QFile log(m_drives->logDir() + "/acct-1.log");
        QVERIFY(log.open(QIODevice::Append));
        const auto append = [&](const QByteArray& lines) {
            log.write(lines);
            log.flush();
        };
        append("2026/01/01 10:00:00 ERROR : docs/a & <b>.txt: vfs cache: failed to upload try #2, will retry in 20s: "
               "connection reset\n");
        QTRY_VERIFY_WITH_TIMEOUT(m_details.contains("Upload of a & <b>.txt failed; retrying in 20s"), 5000);
        // Nothing waits to upload in this drive: the next look clears the text.
        QTRY_VERIFY_WITH_TIMEOUT(m_details.last().isEmpty(), 5000);
        append("2026/01/01 10:00:01 ERROR : big.bin: vfs cache: failed to write: no space left on device\n");
        QTRY_COMPARE_WITH_TIMEOUT(m_notices.size(), 1, 5000);
        QVERIFY(m_notices[0].body.startsWith("big.bin may be incomplete in the cloud"));
        QCOMPARE(m_watchdog->stateOf("acct-1"), std::optional<QString>("live"));

        // The provider refuses the token while the engine runs (every operation then fails): the
        // drive needs a new sign-in, said once, and is not restarted.
        append("2026/01/01 10:00:02 ERROR : couldn't fetch token - maybe it has expired? - refresh with \"rclone "
               "config reconnect acct-1:\": oauth2: cannot fetch token: 400 Bad Request\nResponse: {\"error\": "
               "\"invalid_grant\"}\n");
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->stateOf("acct-1"), std::optional<QString>("needs-sign-in"), 5000);
        QCOMPARE(m_notices.size(), 2);
        QVERIFY(m_notices[1].body.contains("Sign in again"));
        QTest::qWait(300);
        QCOMPARE(m_restarts, 0);
    }

    void refusedRefreshAsksForSignInAndSigningInBringsTheDriveBack() {
        // A Dropbox drive mounts with an expired token; the provider then refuses its refresh.
        test::FakeHttpServer provider;
        provider.answer("/token", {400, "application/json",
                                   R"({"error": "invalid_grant", "error_description": "Token has been revoked."})"});
        start("dropbox-1",
              "[dropbox-1]\ntype = dropbox\nclient_id = id\nclient_secret = secret\ntoken_url = " + provider.baseUrl() +
                  "/token\ntoken = {\"access_token\":\"a\",\"token_type\":\"Bearer\",\"refresh_token\":"
                  "\"r\",\"expiry\":\"2001-01-01T00:00:00Z\"}\n");
        // Every operation now fails, and the engine logs why.
        QDir(m_drives->mountPoint("G")).entryList();
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->stateOf("dropbox-1"), std::optional<QString>("needs-sign-in"),
                                  msecs(kStateWaitLimit));
        QVERIFY(!provider.requests().isEmpty());
        QCOMPARE(m_notices.size(), 1);
        QVERIFY(m_notices[0].body.startsWith("Your sign-in to Dropbox has expired."));
        QCOMPARE(m_restarts, 0);

        const commands::CommandContext context{std::make_shared<commands::AppSettings>(), nullptr, m_lock.get()};
        vfs::rclone::DriverAccess access(*m_lock, std::nullopt);
        const commands::TokenSource newTokens = [](const commands::CommandContext&, const QString&,
                                                   const auth::oauth2::ProviderEntry&) {
            return std::expected<QString, QString>(auth::oauth2::tokenObject(auth::oauth2::TokenPair{"new-access", "new-refresh"}));
        };
        const auto signedIn =
            commands::signInAgain(context, access, vfs::AccountId::split("dropbox-1"), "G", std::nullopt, newTokens);
        QVERIFY2(signedIn, qPrintable(signedIn ? QString() : signedIn.error().text));
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->stateOf("dropbox-1"), std::optional<QString>("live"), 5000);
        QCOMPARE(m_states.last(), QStringLiteral("dropbox-1 G live"));
    }

    void cacheLimitFromFreeSpace_data() {
        QTest::addColumn<qint64>("freeMiB");
        QTest::addColumn<qint64>("totalMiB");
        QTest::addColumn<qint64>("cacheMiB");
        QTest::addColumn<int>("drives");
        QTest::addColumn<qint64>("limitMiB");
        QTest::addColumn<bool>("lowSpace");
        constexpr qint64 gib = 1024;
        // Reserve: the larger of 2 GiB and 5 % of the disk.
        QTest::newRow("big disk, capped") << 500 * gib << 1000 * gib << qint64(0) << 1 << 20 * gib << false;
        QTest::newRow("5 % reserve, shared") << 30 * gib << 100 * gib << qint64(0) << 2 << qint64(12.5 * gib) << false;
        QTest::newRow("own cache counts") << 3 * gib << 10 * gib << 1 * gib << 1 << 2 * gib << false;
        QTest::newRow("2 GiB reserve") << 2 * gib + 100 << 10 * gib << qint64(0) << 1 << qint64(100) << false;
        QTest::newRow("below the floor") << 2 * gib + 10 << 10 * gib << qint64(0) << 1 << qint64(64) << true;
        QTest::newRow("nothing free") << qint64(0) << 10 * gib << qint64(0) << 3 << qint64(64) << true;
    }

    void cacheLimitFromFreeSpace() {
        QFETCH(qint64, freeMiB);
        QFETCH(qint64, totalMiB);
        QFETCH(qint64, cacheMiB);
        QFETCH(int, drives);
        QFETCH(qint64, limitMiB);
        QFETCH(bool, lowSpace);
        const vfs::rclone::CacheLimit limit =
            vfs::rclone::cacheLimit({freeMiB << 20, totalMiB << 20, cacheMiB << 20, drives}, vfs::rclone::CacheLimitSettings{});
        QCOMPARE(limit.bytes >> 20, std::min(limitMiB, qint64(20) << 10));
        QCOMPARE(limit.lowSpace, lowSpace);
    }

    void smallCacheDiskGetsTheFloorAndAWarning() {
        // The caches live on a disk of 32 MiB: far less than the reserve.
        QVERIFY(QDir().mkpath(m_drives->cacheDir()));
        QCOMPARE(::mount("tmpfs", QFile::encodeName(m_drives->cacheDir()).constData(), "tmpfs", 0, "size=32m"), 0);
        const auto unmountDisk = qScopeGuard([&] {
            m_watchdog.reset();
            m_lock.reset();
            m_drives->cleanUp();
            ::umount2(QFile::encodeName(m_drives->cacheDir()).constData(), MNT_DETACH);
        });
        start("acct-1");
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(engine("acct-1").pid));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        QCOMPARE(arguments.count("--vfs-cache-max-size"), 1);
        QCOMPARE(arguments.at(arguments.indexOf("--vfs-cache-max-size") + 1), QByteArray("64M"));
        QCOMPARE(arguments.at(arguments.indexOf("--vfs-cache-poll-interval") + 1), QByteArray("30s"));
        QTRY_COMPARE_WITH_TIMEOUT(m_notices.size(), 1, 5000);
        QVERIFY(m_notices[0].title.contains("short of disk space"));
        QVERIFY(m_notices[0].body.startsWith("Low disk space"));
        // Once: the next checks find the same.
        QTest::qWait(300);
        QCOMPARE(m_notices.size(), 1);
    }

    // Drives whose caches share a disk, each limited with the same free space: their limits add up
    // to no more than their caches hold and the disk has free, less the reserve (unless each is at
    // the floor, which says the disk is nearly full).
    void cacheLimitsOfDrivesSharingADisk_data() {
        QTest::addColumn<qint64>("freeMiB");
        QTest::addColumn<QList<qint64>>("cachesMiB");
        QTest::addColumn<QList<qint64>>("limitsMiB");
        constexpr qint64 gib = 1024;
        // A disk of 20 GiB: the reserve is 2 GiB. 9 GiB free is 7 GiB for the caches.
        QTest::newRow("three drives, 7 GiB usable")
            << 9 * gib << QList<qint64>{0, 0, 0} << QList<qint64>{2389, 2389, 2389};
        QTest::newRow("one cache full already") << 3 * gib << QList<qint64>{6 * gib, 0} << QList<qint64>{3584, 512};
        QTest::newRow("one drive") << 9 * gib << QList<qint64>{1 * gib} << QList<qint64>{8 * gib};
        QTest::newRow("four drives at the floor")
            << 2 * gib + 100 << QList<qint64>{0, 0, 0, 0} << QList<qint64>{64, 64, 64, 64};
    }
    void cacheLimitsOfDrivesSharingADisk() {
        QFETCH(qint64, freeMiB);
        QFETCH(QList<qint64>, cachesMiB);
        QFETCH(QList<qint64>, limitsMiB);
        const vfs::rclone::CacheLimitSettings settings;
        const qint64 totalMiB = 20 * 1024;
        qint64 sum = 0;
        qint64 held = 0;
        bool atFloor = true;
        for (qsizetype i = 0; i < cachesMiB.size(); ++i) {
            const vfs::rclone::CacheLimit limit = vfs::rclone::cacheLimit(
                {freeMiB << 20, totalMiB << 20, cachesMiB[i] << 20, int(cachesMiB.size())}, settings);
            QCOMPARE(limit.bytes >> 20, limitsMiB[i]);
            sum += limit.bytes;
            held += cachesMiB[i] << 20;
            atFloor = atFloor && limit.lowSpace;
        }
        if (!atFloor)
            QVERIFY(sum <= (freeMiB << 20) + held - vfs::rclone::cacheReserve(totalMiB << 20, settings));
    }

    // When a drive whose cache limit is above its share is mounted again.
    void cacheRemountWaitsForQuiet_data() {
        QTest::addColumn<int>("overForMs");
        QTest::addColumn<int>("sinceWriteMs");
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<bool>("writing");
        QTest::addColumn<bool>("due");
        // Quiet 60 s, wait 600 s; -1: nothing was ever written.
        QTest::newRow("written just now") << 1000 << 1000 << false << false << false;
        QTest::newRow("quiet long enough") << 1000 << 60000 << false << false << true;
        QTest::newRow("never written") << 0 << -1 << false << false << true;
        QTest::newRow("quiet, but a file is open") << 1000 << 60000 << true << false << false;
        QTest::newRow("never quiet, the wait is over") << 600000 << 10 << true << false << true;
        QTest::newRow("the wait is over, but a file is written") << 900000 << 10 << true << true << false;
        QTest::newRow("quiet, but a file is open for writing") << 1000 << 60000 << true << true << false;
    }
    void cacheRemountWaitsForQuiet() {
        QFETCH(int, overForMs);
        QFETCH(int, sinceWriteMs);
        QFETCH(bool, inUse);
        QFETCH(bool, writing);
        QFETCH(bool, due);
        const vfs::rclone::CacheRemountLook look{
            std::chrono::milliseconds(overForMs),
            sinceWriteMs < 0 ? std::nullopt : std::optional(std::chrono::milliseconds(sinceWriteMs)), inUse, writing};
        QCOMPARE(vfs::rclone::cacheRemountDue(look, 60s, 600s), due);
    }

    // The engine's cache files are sparse: a few MiB read of a file of GiB take a few MiB. What a
    // cache takes is what its blocks take on the disk.
    void cacheCountsTheBlocksOnDisk_data() {
        QTest::addColumn<qint64>("lengthMiB");
        QTest::addColumn<qint64>("writtenMiB");
        QTest::newRow("2 MiB read of a 4 GiB file") << qint64(4096) << qint64(2);
        QTest::newRow("nothing read of a 16 GiB file") << qint64(16384) << qint64(0);
        QTest::newRow("a whole file of 8 MiB") << qint64(8) << qint64(8);
    }
    void cacheCountsTheBlocksOnDisk() {
        QFETCH(qint64, lengthMiB);
        QFETCH(qint64, writtenMiB);
        QVERIFY(cacheDisk("64m"));
        const auto unmountDisk = qScopeGuard([&] { removeCacheDisk(); });
        vfs::rclone::MountSettings settings = m_drives->settings();
        settings.cacheLimit = smallDiskLimits();
        auto manager = m_drives->manager(settings);
        // As the engine keeps a file it has read part of.
        const QString cached = m_drives->accountCacheDir("acct-1") + "/vfs/acct-1/film.mkv";
        QVERIFY(QDir().mkpath(QFileInfo(cached).path()));
        QFile file(cached);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write(QByteArray(int(writtenMiB << 20), 'x')) == writtenMiB << 20);
        QVERIFY(file.resize(lengthMiB << 20));
        file.close();
        QCOMPARE(QFileInfo(cached).size(), lengthMiB << 20);

        const qint64 counted = vfs::rclone::folderSize(m_drives->accountCacheDir("acct-1"));
        QVERIFY2(counted >= writtenMiB << 20 && counted <= (writtenMiB + 1) << 20,
                 qPrintable(QString::number(counted)));
        const QStorageInfo disk(m_drives->cacheDir());
        const qint64 limit = manager->cacheLimitFor("acct-1").bytes;
        QVERIFY2(limit <= disk.bytesTotal() - smallDiskLimits().minimumReserve, qPrintable(QString::number(limit)));
    }

    // A drive mounted before another drive's cache came to share its disk runs with the limit it
    // got alone: it is mounted again with its share once nothing is written to it, never while a
    // file on it is open for writing, and what waited in its cache to be uploaded is uploaded then.
    void driveMountedEarlierGetsItsShareWhenQuiet() {
        QVERIFY(cacheDisk("128m"));
        const auto unmountDisk = qScopeGuard([&] { removeCacheDisk(); });
        vfs::rclone::MountSettings mountSettings = m_drives->settings();
        mountSettings.probeTimeout = 200ms;
        mountSettings.cacheLimit = smallDiskLimits();
        vfs::rclone::WatchdogSettings settings = shortSettings();
        // The wait is over soon too: only the file open for writing may hold the re-mount back.
        settings.cacheRebalanceQuiet = 300ms;
        settings.cacheRebalanceWait = 300ms;
        // The first engine of acct-1 holds what is written for an hour before it uploads it.
        const QString first = m_drives->path("first-engine");
        watch(mountSettings, settings,
              "if [ \"$2\" = acct-1: ] && [ ! -e '" + first.toUtf8() + "' ]; then\n  touch '" + first.toUtf8() +
                  "'\n  exec /usr/bin/rclone \"$@\" --vfs-write-back 1h\nfi\nexec /usr/bin/rclone \"$@\"\n");
        m_drives->addRemote(*m_lock->lock(), "acct-1");
        m_drives->addRemote(*m_lock->lock(), "acct-2");
        QVERIFY(m_lock->lock()->mount("acct-1", "G", std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->stateOf("acct-1"), std::optional<QString>("live"), 5000);
        const platform::ProcessIdentity alone = engine("acct-1");
        const qint64 aloneMiB = engineCacheLimitMiB("acct-1");

        QFile open(m_drives->mountPoint("G") + "/kept.txt");
        QVERIFY(open.open(QIODevice::WriteOnly));
        QCOMPARE(open.write("written before"), qint64(14));
        QVERIFY(open.flush());
        QVERIFY(m_lock->lock()->mount("acct-2", "H", std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->stateOf("acct-2"), std::optional<QString>("live"), 5000);
        const qint64 joinedMiB = engineCacheLimitMiB("acct-2");
        QVERIFY2(joinedMiB < aloneMiB, qPrintable(QStringLiteral("%1 %2").arg(joinedMiB).arg(aloneMiB)));
        // Past the wait many times over, but the file is still open for writing.
        QTest::qWait(1000);
        QCOMPARE(engine("acct-1").pid, alone.pid);
        QCOMPARE(open.write(" and after"), qint64(10));
        open.close();

        QTRY_VERIFY_WITH_TIMEOUT(engine("acct-1").pid != alone.pid, msecs(kStateWaitLimit));
        QVERIFY(platform::hasExited(alone));
        QTRY_COMPARE_WITH_TIMEOUT(m_watchdog->stateOf("acct-1"), std::optional<QString>("live"), 5000);
        const qint64 shareMiB = engineCacheLimitMiB("acct-1");
        const qint64 usableMiB =
            (QStorageInfo(m_drives->cacheDir()).bytesTotal() - smallDiskLimits().minimumReserve) >> 20;
        QVERIFY2(shareMiB < aloneMiB && shareMiB + joinedMiB <= usableMiB,
                 qPrintable(QStringLiteral("%1 + %2 of %3").arg(shareMiB).arg(joinedMiB).arg(usableMiB)));
        QVERIFY(isLiveDrive("acct-1"));
        QCOMPARE(readFile(m_drives->mountPoint("G") + "/kept.txt"), QByteArray("written before and after"));
        // The new engine has the same cache and uploads what the first one held back.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(m_drives->backDir("acct-1") + "/kept.txt"),
                                  QByteArray("written before and after"), msecs(kStateWaitLimit));
        QVERIFY(!m_states.contains("acct-1 G restarting"));
    }

    void writerStalledOnAFullCacheDiskIsRestartedOnceSpaceIsBack() {
        // The caches live on a disk of 8 MiB.
        QVERIFY(QDir().mkpath(m_drives->cacheDir()));
        QCOMPARE(::mount("tmpfs", QFile::encodeName(m_drives->cacheDir()).constData(), "tmpfs", 0, "size=8m"), 0);
        const auto unmountDisk = qScopeGuard([&] {
            m_watchdog.reset();
            m_lock.reset();
            m_drives->cleanUp();
            ::umount2(QFile::encodeName(m_drives->cacheDir()).constData(), MNT_DETACH);
        });
        // No writer really waits here (this engine answers the next one with an error too): without
        // the kernel's count of waiting requests, the drive counts as one that requests wait on.
        m_settings.fuseControlDir = m_dir->path() + "/no-fuse-control";
        start("acct-1");
        const platform::ProcessIdentity first = engine("acct-1");
        // A file larger than the disk fills it: this writer gets an error.
        QFile big(m_drives->mountPoint("G") + "/big.bin");
        QVERIFY(big.open(QIODevice::WriteOnly));
        const QByteArray chunk(1 << 20, 'x');
        bool failed = false;
        for (int i = 0; i < 10 && !failed; ++i)
            failed = big.write(chunk) != chunk.size() || !big.flush();
        big.close();
        QVERIFY(failed);
        // Full as the rule counts it: the engine may free a block or two of its own meanwhile.
        const qint64 left = vfs::rclone::cacheSpaceOf(m_drives->cacheDir()).freeBytes;
        QVERIFY2(left < shortSettings().stallFreeBytes, qPrintable(QString::number(left)));
        // The next writer may be held for ever instead: the engine could not save the file's record
        // and waits for its cache cleaner, which frees nothing. Its log then says this.
        QFile log(m_drives->logDir() + "/acct-1.log");
        QVERIFY(log.open(QIODevice::Append));
        log.write("2026/01/01 10:00:00 ERROR : new.bin: vfs cache: failed to open item: vfs cache item: create cache "
                  "file failed: vfs cache item: _save failed: vfs cache item: failed to encode metadata: write " +
                  QFile::encodeName(m_drives->cacheDir()) +
                  "/vfsMeta/acct-1/new.bin: no space left on device\n2026/01/01 10:00:00 NOTICE: vfs cache: in "
                  "KickCleaner, ready to kick cleaner\n");
        log.close();
        // While the disk stays full a new engine could do no better.
        QTest::qWait(3 * msecs(shortSettings().stallGrace));
        QCOMPARE(m_watchdog->stateOf("acct-1"), std::optional<QString>("live"));
        QCOMPARE(m_restarts, 0);

        // Space comes back; the stalled writer would not go on by itself.
        QVERIFY(QFile::remove(m_drives->mountPoint("G") + "/big.bin"));
        QTRY_VERIFY_WITH_TIMEOUT(m_states.contains("acct-1 G restarting"), 5000);
        QVERIFY(m_details.contains("Writing to the drive stopped when its cache disk was full."));
        QTRY_VERIFY_WITH_TIMEOUT(m_watchdog->stateOf("acct-1") == std::optional<QString>("live") &&
                                     engine("acct-1").pid != first.pid,
                                 msecs(kStateWaitLimit));
        QCOMPARE(m_restarts, 1);
        writeFile(m_drives->mountPoint("G") + "/after.txt", "written");
        QCOMPARE(readFile(m_drives->mountPoint("G") + "/after.txt"), QByteArray("written"));
    }

    void classifiesEngineTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<vfs::rclone::EngineProblem>("problem");
        const QString fetch = "2026/01/01 10:00:00 ERROR : gdrive-1: couldn't fetch token - maybe it has expired? - "
                              "refresh with \"rclone config reconnect gdrive-1:\": oauth2: cannot fetch token: ";
        QTest::newRow("refused refresh") << fetch + "400 Bad Request\nResponse: {\"error\": \"invalid_grant\", "
                                                    "\"error_description\": \"Token has been expired or revoked.\"}"
                                         << vfs::rclone::EngineProblem::NeedsSignIn;
        // Google's answer as it comes: indented over several lines.
        QTest::newRow("refused refresh, indented answer")
            << fetch + "400 Bad Request\nResponse: {\n  \"error\": \"invalid_grant\",\n  \"error_description\": "
                       "\"Token has been expired or revoked.\"\n}\n"
            << vfs::rclone::EngineProblem::NeedsSignIn;
        QTest::newRow("indented answer, another error")
            << fetch + "401 Unauthorized\nResponse: {\n  \"error\": \"invalid_client\",\n  \"error_description\": "
                       "\"invalid_grant is not the error\"\n}"
            << vfs::rclone::EngineProblem::None;
        QTest::newRow("server error") << fetch + "500 Internal Server Error\nResponse: {\"error\": \"internal\"}"
                                      << vfs::rclone::EngineProblem::Network;
        QTest::newRow("no connection")
            << "2026/01/01 10:00:00 ERROR : couldn't fetch token: dial tcp 127.0.0.1:9: connect: connection refused"
            << vfs::rclone::EngineProblem::Network;
        QTest::newRow("no route") << fetch + "Post \"https://oauth2.googleapis.com/token\": dial tcp 10.9.9.9:443: "
                                             "connect: no route to host"
                                  << vfs::rclone::EngineProblem::Network;
        QTest::newRow("no name resolution")
            << fetch + "Post \"https://oauth2.googleapis.com/token\": dial tcp: lookup oauth2.googleapis.com: "
                       "Temporary failure in name resolution"
            << vfs::rclone::EngineProblem::Network;
        QTest::newRow("no answer") << "2026/01/01 10:00:00 ERROR : file.txt: Failed to copy: Get \"https://www."
                                      "googleapis.com/drive/v3/files\": dial tcp 142.250.0.1:443: i/o timeout"
                                   << vfs::rclone::EngineProblem::Network;
        QTest::newRow("server unavailable")
            << "2026/01/01 10:00:00 ERROR : file.txt: Failed to copy: googleapi: Error 503: Backend Error, backendError"
            << vfs::rclone::EngineProblem::Network;
        QTest::newRow("engine's own text")
            << "2026/01/01 10:00:00 NOTICE: Serving 500 Bytes of file 503.txt" << vfs::rclone::EngineProblem::None;
        QTest::newRow("invalid_grant in a later entry")
            << fetch + "500 Internal Server Error\n2026/01/01 10:00:01 INFO : Response: {\"error\": \"invalid_grant\"}"
            << vfs::rclone::EngineProblem::Network;
        QTest::newRow("empty token") << "Failed to create file system: empty token found - please run \"rclone config "
                                        "reconnect gdrive-1:\""
                                     << vfs::rclone::EngineProblem::NeedsSignIn;
        QTest::newRow("no refresh token")
            << "token expired and there's no refresh token" << vfs::rclone::EngineProblem::NeedsSignIn;
        QTest::newRow("missing remote") << "didn't find section in config file" << vfs::rclone::EngineProblem::MissingRemote;
    }

    void classifiesEngineTexts() {
        QFETCH(QString, text);
        QFETCH(vfs::rclone::EngineProblem, problem);
        QCOMPARE(vfs::rclone::classifyEngineLog(text), problem);
    }

    void countsRepeatedUnauthorizedAnswers_data() {
        QTest::addColumn<QStringList>("entries");
        // When each entry was read, in seconds.
        QTest::addColumn<QList<int>>("readAt");
        QTest::addColumn<QList<bool>>("reached");
        const QString answer = "ERROR : file: googleapi: Error 401: Invalid Credentials";
        // The first is out of the window by the fourth.
        QTest::newRow("without date stamps, counted when read")
            << QStringList{answer, "ERROR : other", answer, answer, answer} << QList<int>{0, 1, 2, 61, 62}
            << QList<bool>{false, false, false, false, true};
        QTest::newRow("read together, logged within a minute")
            << QStringList{"2026/12/17 10:00:00 " + answer, "2026/12/17 10:00:20 " + answer,
                           "2026/12/17 10:00:40 " + answer}
            << QList<int>{100, 100, 100} << QList<bool>{false, false, true};
        QTest::newRow("read together, logged over 70 seconds")
            << QStringList{"2026/12/17 10:00:00 " + answer, "2026/12/17 10:00:30 " + answer,
                           "2026/12/17 10:01:10 " + answer}
            << QList<int>{100, 100, 100} << QList<bool>{false, false, false};
    }

    void countsRepeatedUnauthorizedAnswers() {
        QFETCH(QStringList, entries);
        QFETCH(QList<int>, readAt);
        QFETCH(QList<bool>, reached);
        vfs::rclone::UnauthorizedCounter counter(3, 60s);
        const QDateTime t0(QDate(2026, 12, 17), QTime(10, 0));
        for (qsizetype i = 0; i < entries.size(); ++i)
            QCOMPARE(counter.add(entries[i], t0.addSecs(readAt[i])), reached[i]);
    }
};

QTEST_GUILESS_MAIN(TestDriveWatchdog)
#include "test_drive_watchdog.moc"
