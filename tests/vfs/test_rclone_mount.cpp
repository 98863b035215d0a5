// The engine driver's mount and unmount with the real engine and real FUSE mounts, and with small
// fake engines for what the real one cannot be made to do.

#include <cerrno>
#include <csignal>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "DriveFixture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "WaitLimits.h"
#include "platform/EngineProcesses.h"
#include "platform/MountPoints.h"
#include "platform/MountProcess.h"
#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/MountArguments.h"
#include "vfs/rclone/MountObserver.h"
#include "vfs/rclone/PendingUploads.h"

using namespace halvora;
using namespace std::chrono_literals;
using halvora::test::kProgramRunLimit;
using halvora::test::kStateWaitLimit;
using halvora::test::msecs;
using halvora::test::readFile;
using halvora::test::writeFile;

namespace {

// Turns a failed result into text for QVERIFY2's message, and a success into an empty string. The
// buffer is static so the returned pointer outlives the call. Each call with the same result type
// overwrites that buffer, so the pointer must be used before the next such call.
template <typename T> const char* failureOf(const std::expected<T, QString>& result) {
    static QByteArray text;
    text = result ? QByteArray() : result.error().toLocal8Bit();
    return text.constData();
}

// Same as the overload above, for results whose error is a vfs::Failure; only its text field goes
// into the message.
template <typename T> const char* failureOf(const std::expected<T, vfs::Failure>& result) {
    static QByteArray text;
    text = result ? QByteArray() : result.error().text.toLocal8Bit();
    return text.constData();
}

// Pairs the table entry's pid with its start time as the platform::ProcessIdentity that the tests
// pass to platform::hasExited and test::StoppedEngine.
platform::ProcessIdentity engineOf(const vfs::rclone::MountEntry& entry) {
    return {entry.pid, entry.startTime};
}

// A fake engine that says it has started, waits until the test releases it, then acts.
QByteArray blockingEngine(const QString& started, const QString& release, const QByteArray& then) {
    // The result is a shell script body. It writes the started marker, polls for the release file
    // every 10 ms, then runs the given tail. Both paths are wrapped in single quotes, so they must
    // not contain a single quote themselves. With an empty tail the script simply ends after the
    // release.
    return "echo started > '" + started.toUtf8() + "'\nwhile [ ! -e '" + release.toUtf8() +
           "' ]; do sleep 0.01; done\n" + then;
}

// Takes from the calling thread (and the threads it starts) the power of root to pass folder
// permissions, so that a folder it may not enter stays closed to it as to any user.
bool dropFolderOverride() {
    // Version 3 of the capability interface uses two 32-bit words per set, hence the two-element
    // array; pid 0 in the header means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    // Reading the current sets first keeps every other capability as it was; only the two bits
    // below are cleared before writing back.
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // A capability's bit lives in word capability / 32 at bit capability % 32. Only the effective
    // set is cleared, so the permitted set still holds both capabilities.
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
        data[capability / 32].effective &= ~(1u << (capability % 32));
    // True only when the kernel accepts the new set; the caller treats false as a reason to stop
    // before probing.
    return ::syscall(SYS_capset, &header, data) == 0;
}

} // namespace

// Registered so QFETCH can carry these enum values as data columns in the table-driven tests.
Q_DECLARE_METATYPE(platform::MountState)
Q_DECLARE_METATYPE(vfs::FailureKind)

class TestRcloneMount : public QObject {
    Q_OBJECT

    // The product's values with a short look, so a hung drive is known soon.
    vfs::rclone::MountSettings probeSettings() const {
        // Starts from the fixture's settings and changes only the probe timeout. 200 ms matches
        // the timeout the tests pass to platform::mountStatus when they wait for a Hung or Dead
        // state.
        vfs::rclone::MountSettings settings = m_drives->settings();
        settings.probeTimeout = 200ms;
        return settings;
    }

    // Remade for every test: init builds the folder and then the fixture on its path, and cleanup
    // drops them in the opposite order, so the fixture never outlives the folder it uses.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::DriveFixture> m_drives;

private slots:
    // Runs before each test function, so no test sees another's accounts, logs, caches or mount
    // points.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_drives = std::make_unique<test::DriveFixture>(m_dir->path());
    }

    // Runs after each test, whether it passed or failed. The fixture's cleanup comes first, then
    // the check that nothing is still mounted at G, and only then is the folder removed, so it is
    // not deleted from under a live mount.
    void cleanup() {
        m_drives->cleanUp();
        QVERIFY2(!test::isListedMount(m_drives->mountPoint("G")), "a mount was left behind");
        m_drives.reset();
        m_dir.reset();
    }

    // The full round trip: mount, check the mount and its engine, read a file that was already in
    // the back folder, write through the drive, unmount, and find the written file in the back
    // folder.
    void mountsReadsWritesAndUnmounts() {
        auto manager = m_drives->manager();
        m_drives->addRemote(*manager, "acct-1");
        writeFile(m_drives->backDir("acct-1") + "/before.txt", "from the cloud");

        // The letter is passed in lower case. The mount point is still found under G, while the
        // table keeps the letter as it was given.
        const auto mounted = manager->mount("acct-1", "g", std::nullopt);
        QVERIFY2(mounted, failureOf(mounted));
        const QString drive = m_drives->mountPoint("G");
        const platform::MountStatus status = platform::mountStatus(drive);
        QCOMPARE(status.state, platform::MountState::Live);
        // The mount's source is the account id followed by a colon, the remote's name on the
        // engine's command line.
        QCOMPARE(status.source, QStringLiteral("acct-1:"));
        const auto entry = manager->mountTable().find("acct-1");
        QVERIFY(entry);
        QCOMPARE(entry->letter, QStringLiteral("g"));
        QVERIFY(!platform::hasExited(engineOf(*entry)));

        QCOMPARE(readFile(drive + "/before.txt"), QByteArray("from the cloud"));
        writeFile(drive + "/sub/written.txt", "through the drive");
        QCOMPARE(readFile(drive + "/sub/written.txt"), QByteArray("through the drive"));

        // Once unmount returns, the mount is gone, the engine has exited and the table entry is
        // removed. The write made through the drive is already in the back folder, so no wait is
        // needed before reading it.
        manager->unmount("acct-1");
        QCOMPARE(platform::mountStatus(drive).state, platform::MountState::NotMounted);
        QVERIFY(platform::hasExited(engineOf(*entry)));
        QVERIFY(!manager->mountTable().find("acct-1"));
        QCOMPARE(readFile(m_drives->backDir("acct-1") + "/sub/written.txt"), QByteArray("through the drive"));
    }

    // A second mount of a live drive on the same letter must report AlreadyMounted and change
    // nothing, not even for a new label.
    void mountingAgainKeepsTheDrive() {
        auto manager = m_drives->manager();
        m_drives->addRemote(*manager, "acct-1");
        const auto started = manager->mount("acct-1", "G", std::nullopt);
        QVERIFY2(started, failureOf(started));
        QCOMPARE(*started, vfs::rclone::MountOutcome::EngineStarted);
        const auto first = manager->mountTable().find("acct-1");
        // Letters name the same drive in either case: this is the drive that is already there.
        const auto again = manager->mount("acct-1", "g", QStringLiteral("Work"));
        QVERIFY2(again, failureOf(again));
        QCOMPARE(*again, vfs::rclone::MountOutcome::AlreadyMounted);
        QCOMPARE(platform::mountStatus(m_drives->mountPoint("G")).state, platform::MountState::Live);
        // Exactly one engine mount of this remote exists with this config and engine, and the
        // table keeps the first pid, so the second call started no engine.
        QCOMPARE(platform::findEngineMounts("acct-1:", manager->configPath(), manager->enginePath()).size(), size_t(1));
        QCOMPARE(manager->mountTable().find("acct-1")->pid, first->pid);
        manager->unmount("acct-1");
    }

    // Mounting a live account on another letter moves the drive: the old letter is freed and one
    // engine serves the new one.
    void driveMovesToAnotherLetter() {
        auto manager = m_drives->manager();
        m_drives->addRemote(*manager, "acct-1");
        QVERIFY(manager->mount("acct-1", "G", std::nullopt));
        const auto first = *manager->mountTable().find("acct-1");
        writeFile(m_drives->mountPoint("G") + "/moved.txt", "moved");
        // The account is live at G when it is asked for H.
        const auto moved = manager->mount("acct-1", "H", std::nullopt);
        QVERIFY2(moved, failureOf(moved));
        // The account's first engine is gone: two engines must never share the account's cache.
        QVERIFY(platform::hasExited(engineOf(first)));
        QCOMPARE(platform::mountStatus(m_drives->mountPoint("G")).state, platform::MountState::NotMounted);
        QCOMPARE(platform::mountStatus(m_drives->mountPoint("H")).state, platform::MountState::Live);
        QCOMPARE(platform::findEngineMounts("acct-1:", manager->configPath(), manager->enginePath()).size(), size_t(1));
        // The file written through G before the move is read back through H.
        QCOMPARE(readFile(m_drives->mountPoint("H") + "/moved.txt"), QByteArray("moved"));
        manager->unmount("acct-1");
        QCOMPARE(platform::mountStatus(m_drives->mountPoint("H")).state, platform::MountState::NotMounted);
    }

    // The letter is held by another account's live drive. The refusal uses the letter as it was
    // typed, here lower case, and nothing is recorded for the refused account.
    void letterOfAnotherDriveIsRefused() {
        auto manager = m_drives->manager();
        m_drives->addRemote(*manager, "acct-1");
        m_drives->addRemote(*manager, "acct-2");
        QVERIFY(manager->mount("acct-2", "G", std::nullopt));
        const auto refused = manager->mount("acct-1", "g", std::nullopt);
        QVERIFY(!refused);
        QCOMPARE(refused.error().text, vfs::rclone::letterInUseText("g"));
        QCOMPARE(refused.error().kind, vfs::FailureKind::LetterBusy);
        QVERIFY(!manager->mountTable().find("acct-1"));
        const platform::MountStatus status = platform::mountStatus(m_drives->mountPoint("G"));
        QCOMPARE(status.state, platform::MountState::Live);
        QCOMPARE(status.source, QStringLiteral("acct-2:"));
        manager->unmount("acct-2");
    }

    void deadDriveIsMountedAgain() {
        auto manager = m_drives->manager();
        m_drives->addRemote(*manager, "acct-1");
        writeFile(m_drives->backDir("acct-1") + "/file.txt", "still here");
        QVERIFY(manager->mount("acct-1", "G", std::nullopt));
        const auto crashed = *manager->mountTable().find("acct-1");
        ::kill(pid_t(crashed.pid), SIGKILL);
        // Waits until the engine is really gone before probing the mount, so the probe sees the
        // state left by the death.
        QTRY_VERIFY_WITH_TIMEOUT(platform::hasExited(engineOf(crashed)), msecs(kStateWaitLimit));
        // The kernel may take a moment to cut the connection to the engine that is gone.
        QTRY_COMPARE_WITH_TIMEOUT(platform::mountStatus(m_drives->mountPoint("G")).state, platform::MountState::Dead,
                                  msecs(kStateWaitLimit));

        // A Dead mount of the same account is replaced. The new engine, with a different pid,
        // serves the same back files.
        const auto mounted = manager->mount("acct-1", "G", std::nullopt);
        QVERIFY2(mounted, failureOf(mounted));
        QCOMPARE(platform::mountStatus(m_drives->mountPoint("G")).state, platform::MountState::Live);
        QCOMPARE(readFile(m_drives->mountPoint("G") + "/file.txt"), QByteArray("still here"));
        QVERIFY(manager->mountTable().find("acct-1")->pid != crashed.pid);
        manager->unmount("acct-1");
    }

    // Each row is a fake engine script, the text mount must report and the failure kind. Most
    // texts are the engine's stderr, trimmed and prefixed with "Mount failed: ". Known messages
    // map to fixed texts instead.
    void engineExitTexts_data() {
        QTest::addColumn<QByteArray>("engine");
        QTest::addColumn<QString>("text");
        QTest::addColumn<vfs::FailureKind>("kind");
        using enum vfs::FailureKind;
        // Messages showing that the FUSE helper or library is absent map to the fixed text for a
        // missing FUSE layer, with kind BackendMissing.
        const QString fuse = vfs::rclone::fileSystemMissingText(platform::FileSystemLayer::Fuse);
        // The fixed text for an engine that leaves nothing usable. It names the letter as it was
        // passed to mount, lower case here.
        const QString immediately = QStringLiteral("Mount failed immediately. Make sure drive letter g: is free.");
        QTest::newRow("fusermount missing")
            << QByteArray("echo 'Fatal error: failed to mount FUSE fs: fusermount: exec: \"fusermount\": executable "
                          "file not found in $PATH' >&2\nexit 1\n")
            << fuse << BackendMissing;
        QTest::newRow("cgofuse") << QByteArray("echo 'cgofuse: cannot find FUSE' >&2\nexit 1\n") << fuse
                                 << BackendMissing;
        // What the engine says when the helper is there but may not open the FUSE device.
        QTest::newRow("fusermount there, but no permission on the device")
            << QByteArray("echo '2026/12/15 07:24:15 mount helper error: fusermount: failed to open /dev/fuse: "
                          "Permission denied' >&2\necho '2026/12/15 07:24:15 Fatal error: failed to mount FUSE fs: "
                          "fusermount: exit status 1' >&2\nexit 1\n")
            << "Mount failed: 2026/12/15 07:24:15 mount helper error: fusermount: failed to open /dev/fuse: "
               "Permission denied\n2026/12/15 07:24:15 Fatal error: failed to mount FUSE fs: fusermount: exit status 1"
            << Other;
        // A bare exit status from the helper does not show that FUSE is missing, so the engine's
        // text passes through with kind Other.
        QTest::newRow("fusermount cannot use the folder")
            << QByteArray("echo 'Fatal error: failed to mount FUSE fs: fusermount: exit status 1' >&2\nexit 1\n")
            << "Mount failed: Fatal error: failed to mount FUSE fs: fusermount: exit status 1" << Other;
        // A message about a file system layer other than FUSE is not recognised here and passes
        // through as Other.
        QTest::newRow("winfsp is other text here")
            << QByteArray("echo 'winfsp not found' >&2\nexit 1\n") << "Mount failed: winfsp not found" << Other;
        // Both messages saying the folder is already taken map to the letter-in-use text and
        // LetterBusy, the same result as a live drive of another account on the letter.
        QTest::newRow("directory already mounted, but not by this account")
            << QByteArray("echo 'Fatal error: directory already mounted, use --allow-non-empty' >&2\nexit 1\n")
            << vfs::rclone::letterInUseText("g") << LetterBusy;
        QTest::newRow("already exists, but not by this account")
            << QByteArray("echo 'mountpoint already exists' >&2\nexit 1\n") << vfs::rclone::letterInUseText("g")
            << LetterBusy;
        // Exit status 0 before any drive appears is still a failure. Leading spaces and trailing
        // blank lines are trimmed from the quoted text.
        QTest::newRow("other text, trimmed, exit status 0")
            << QByteArray("printf '  Failed to create file system for \"acct-1:\": bad token\\n\\n' >&2\nexit 0\n")
            << "Mount failed: Failed to create file system for \"acct-1:\": bad token" << Other;
        // The engine's error classifiers give the kind of what it said.
        QTest::newRow("no such remote")
            << QByteArray("echo 'Failed to create file system for \"acct-1:\": didn'\\''t find section in config "
                          "file' >&2\nexit 1\n")
            << "Mount failed: Failed to create file system for \"acct-1:\": didn't find section in config file"
            << BackendMissing;
        // A message asking to reconnect the remote gives NeedsSignIn, with the engine's text kept
        // whole.
        QTest::newRow("sign-in gone")
            << QByteArray("echo 'Failed to create file system for \"acct-1:\": empty token found - please run "
                          "\"rclone config reconnect acct-1:\"' >&2\nexit 1\n")
            << "Mount failed: Failed to create file system for \"acct-1:\": empty token found - please run \"rclone "
               "config reconnect acct-1:\""
            << NeedsSignIn;
        // A refused connection while fetching the token gives Network.
        QTest::newRow("network away")
            << QByteArray("echo 'couldn'\\''t fetch token: dial tcp 127.0.0.1:9: connect: connection refused' >&2\n"
                          "exit 1\n")
            << "Mount failed: couldn't fetch token: dial tcp 127.0.0.1:9: connect: connection refused" << Network;
        // An empty log, output that is not valid UTF-8, and an engine killed by a signal all give
        // the fixed "failed immediately" text with kind Other.
        QTest::newRow("nothing") << QByteArray("exit 1\n") << immediately << Other;
        QTest::newRow("invalid UTF-8") << QByteArray("printf 'fusermount \\377\\376' >&2\nexit 1\n") << immediately
                                       << Other;
        QTest::newRow("killed") << QByteArray("kill -9 $$\n") << immediately << Other;
    }
    // None of these engines ever mounts, so each row ends in failure with an empty table. The
    // mount point folder made for the engine stays in place.
    void engineExitTexts() {
        QFETCH(QByteArray, engine);
        QFETCH(QString, text);
        QFETCH(vfs::FailureKind, kind);
        // The manager runs the row's script as its engine instead of the real one.
        auto manager = m_drives->manager(m_drives->settings(), engine);
        const auto mounted = manager->mount("acct-1", "g", std::nullopt);
        QVERIFY(!mounted);
        QCOMPARE(mounted.error().text, text);
        QCOMPARE(mounted.error().kind, kind);
        QVERIFY(manager->mountTable().isEmpty());
        // The mount point was made for the engine.
        QVERIFY(QFileInfo(m_drives->mountPoint("G")).isDir());
    }

    // The development engine path points at a file that does not exist. create still succeeds, so
    // the missing engine shows only when mount tries to spawn it, as EngineMissing.
    void noEngineAtAll() {
        auto manager = m_drives->manager();
        vfs::rclone::EngineLocations locations = manager->locations();
        locations.developmentEnginePath = m_drives->path("no-such-engine");
        auto missing = vfs::rclone::RcloneManager::create(locations, m_drives->settings());
        QVERIFY(missing);
        const auto mounted = (*missing)->mount("acct-1", "G", std::nullopt);
        QVERIFY(!mounted);
        QCOMPARE(mounted.error().text,
                 QStringLiteral("Failed to spawn rclone: No such file or directory (os error 2)"));
        QCOMPARE(mounted.error().kind, vfs::FailureKind::EngineMissing);
    }

    // The fake engine prints the file "say" to stderr and fails. After two mounts the log holds
    // only the second text, so each mount starts its log afresh instead of appending.
    void logHoldsOnlyTheLatestMount() {
        const QString said = m_drives->path("say");
        auto manager = m_drives->manager(m_drives->settings(), "cat '" + said.toUtf8() + "' >&2\nexit 1\n");
        writeFile(said, "first failure");
        QCOMPARE(manager->mount("acct-1", "G", std::nullopt).error().text,
                 QStringLiteral("Mount failed: first failure"));
        writeFile(said, "second");
        QCOMPARE(manager->mount("acct-1", "G", std::nullopt).error().text, QStringLiteral("Mount failed: second"));
        QCOMPARE(readFile(m_drives->logDir() + "/acct-1.log"), QByteArray("second"));
    }

    // The fake engine writes each argument on its own line and exits 1. The mount fails, but its
    // whole command line is recorded.
    void engineArguments() {
        const QString recorded = m_drives->path("arguments");
        auto manager = m_drives->manager(m_drives->settings(), "for a in \"$@\"; do echo \"$a\"; done > '" +
                                                                   recorded.toUtf8() + "'\nexit 1\n");
        writeFile(m_drives->resourceDir() + "/icons/pcloud.ico", "icon");
        // Letter p maps to mount point P. The label's spaces are kept inside the volume name.
        QVERIFY(!manager->mount("pcloud-eu-17", "p", QStringLiteral(" My Cloud ")));
        // The order is compared exactly. First the remote and its mount point, then the config,
        // the cache mode and limit, the permissions, the naming, the rate limit, the cache folder
        // and the remote control address. The size limit comes from the manager's own cache limit
        // for the account.
        const QStringList expected{"mount",
                                   "pcloud-eu-17:",
                                   m_drives->mountPoint("P"),
                                   "--config",
                                   manager->configPath(),
                                   "--vfs-cache-mode",
                                   "full",
                                   "--vfs-cache-max-size",
                                   vfs::rclone::cacheSizeValue(manager->cacheLimitFor("pcloud-eu-17").bytes),
                                   "--vfs-read-chunk-size",
                                   "32M",
                                   "--dir-perms",
                                   "0777",
                                   "--file-perms",
                                   "0777",
                                   "--volname",
                                   "pCloud ( My Cloud )",
                                   "--tpslimit",
                                   "8",
                                   "--tpslimit-burst",
                                   "10",
                                   "--devname",
                                   "pcloud-eu-17:",
                                   "--cache-dir",
                                   m_drives->accountCacheDir("pcloud-eu-17"),
                                   "--vfs-cache-poll-interval",
                                   "30s",
                                   "--rc",
                                   "--rc-addr",
                                   "127.0.0.1:0"};
        // SkipEmptyParts drops the empty entry after the final newline, so the list holds exactly
        // one entry per argument.
        QCOMPARE(QString::fromUtf8(readFile(recorded)).split(u'\n', Qt::SkipEmptyParts), expected);
    }

    void cacheBesideTheLogsWithoutAFolderOfItsOwn() {
        const QString recorded = m_drives->path("arguments");
        vfs::rclone::MountSettings settings = m_drives->settings();
        // With no cache folder set, the account's cache goes under engine-cache in the fixture's
        // folder.
        settings.cacheDir.clear();
        auto manager = m_drives->manager(settings, "for a in \"$@\"; do echo \"$a\"; done > '" + recorded.toUtf8() +
                                                       "'\nexit 1\n");
        // The id is percent-escaped into a single plain name. "/" becomes %2F and "." becomes %2E,
        // so acct/../1 becomes acct%2F%2E%2E%2F1, for both the cache folder and the log file.
        QVERIFY(!manager->mount("acct/../1", "G", std::nullopt));
        const QStringList arguments = QString::fromUtf8(readFile(recorded)).split(u'\n', Qt::SkipEmptyParts);
        // The account id cannot lead the cache, or the log, into another folder.
        QCOMPARE(arguments.mid(arguments.indexOf("--cache-dir") + 1, 1),
                 QStringList{m_drives->path("engine-cache/acct%2F%2E%2E%2F1")});
        QVERIFY(QFile::exists(m_drives->logDir() + "/acct%2F%2E%2E%2F1.log"));
    }

    // A regular file stands where a folder of the log path must be, so making the log folder fails
    // with ENOTDIR. The failure names that folder, and the missing started marker shows the engine
    // was never run.
    void logFolderThatCannotBeMadeIsReportedAsItself() {
        const QString started = m_drives->path("started");
        vfs::rclone::MountSettings settings = m_drives->settings();
        writeFile(m_drives->path("a-file"), "");
        settings.logDir = m_drives->path("a-file/logs");
        auto manager = m_drives->manager(settings, "echo started > '" + started.toUtf8() + "'\n");
        const auto mounted = manager->mount("acct-1", "G", std::nullopt);
        QVERIFY(!mounted);
        QCOMPARE(mounted.error().text,
                 "Could not create the engine's log folder " + settings.logDir +
                     ": Not a directory (os error 20). Make sure it can be written, then try again.");
        QVERIFY(!QFile::exists(started));
    }

    // A link planted where the engine's log goes would turn the engine's messages into any file the
    // user may write: the mount fails instead, and the link's target stays as it was.
    void linkAtTheLogIsNotFollowed() {
        const QString started = m_drives->path("started");
        const QString target = m_drives->path("bashrc");
        writeFile(target, "the user's own file\n");
        QVERIFY(QDir().mkpath(m_drives->logDir()));
        const QString log = m_drives->logDir() + "/acct-1.log";
        // The log path is a symbolic link to the user's file before the mount begins.
        QVERIFY(QFile::link(target, log));
        auto manager = m_drives->manager(m_drives->settings(),
                                         "echo started > '" + started.toUtf8() + "'\necho overwritten >&2\nexit 1\n");
        const auto mounted = manager->mount("acct-1", "G", std::nullopt);
        QVERIFY(!mounted);
        QCOMPARE(mounted.error().text,
                 "Failed to spawn rclone: The engine's log " + log + " is a link; remove it and try again.");
        // The engine never ran, the link's target still holds its old text and no drive was
        // recorded.
        QVERIFY(!QFile::exists(started));
        QCOMPARE(readFile(target), QByteArray("the user's own file\n"));
        QVERIFY(manager->mountTable().isEmpty());
    }

    // The end of a long log is read, and a cut never leaves half a character at its start.
    void logTailStartsAtAWholeCharacter_data() {
        // In every row the end text is 23 bytes. For "cut inside a 2-byte character" the log is 1
        // + 2 + 23 = 26 bytes, and a 24-byte tail would start on the second byte of the sequence,
        // a continuation byte. That byte is dropped, leaving the 23-byte end. For the last row the
        // log is 28 bytes and a 27-byte tail starts on a lead byte, so the whole four-byte
        // sequence is kept.
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QByteArray>("tail");
        const QByteArray end = "\nFatal error: bad token";
        QTest::newRow("short log, whole") << QByteArray("caf\xc3\xa9") << qint64(64) << QByteArray("caf\xc3\xa9");
        QTest::newRow("cut after the character") << QByteArray("x\xc3\xa9" + end) << qint64(end.size()) << end;
        QTest::newRow("cut inside a 2-byte character")
            << QByteArray("x\xc3\xa9" + end) << qint64(end.size() + 1) << end;
        QTest::newRow("cut inside a 3-byte character, 1 byte left")
            << QByteArray("x\xe2\x82\xac" + end) << qint64(end.size() + 1) << end;
        QTest::newRow("cut inside a 3-byte character, 2 bytes left")
            << QByteArray("x\xe2\x82\xac" + end) << qint64(end.size() + 2) << end;
        QTest::newRow("cut inside a 4-byte character, 3 bytes left")
            << QByteArray("x\xf0\x9f\x98\x80" + end) << qint64(end.size() + 3) << end;
        QTest::newRow("cut at the start of a character")
            << QByteArray("x\xf0\x9f\x98\x80" + end) << qint64(end.size() + 4) << QByteArray("\xf0\x9f\x98\x80" + end);
    }
    // The tail is also passed through classifyEngineExit. A tail that starts on a whole character
    // decodes cleanly into the generic "Mount failed: " text, trimmed.
    void logTailStartsAtAWholeCharacter() {
        QFETCH(QByteArray, log);
        QFETCH(qint64, maxBytes);
        QFETCH(QByteArray, tail);
        const QString path = m_drives->path("engine.log");
        writeFile(path, log);
        const QByteArray read = vfs::rclone::engineLogTail(path, maxBytes);
        QCOMPARE(read, tail);
        const auto outcome = vfs::rclone::classifyEngineExit(read, "G", platform::FileSystemLayer::Fuse);
        QCOMPARE(std::get<vfs::rclone::MountFailure>(outcome).text, "Mount failed: " + QString::fromUtf8(tail).trimmed());
    }

    void thisAccountsHungDriveIsMountedAgain() {
        auto manager = m_drives->manager(probeSettings());
        m_drives->addRemote(*manager, "acct-1");
        writeFile(m_drives->backDir("acct-1") + "/file.txt", "still here");
        QVERIFY(manager->mount("acct-1", "G", std::nullopt));
        const auto hung = *manager->mountTable().find("acct-1");
        // The engine is stopped rather than killed, so the mount stays listed but a 200 ms probe
        // gets no answer and reports Hung.
        const test::StoppedEngine stopped(engineOf(hung));
        QVERIFY(stopped.isStopped());
        QCOMPARE(platform::mountStatus(m_drives->mountPoint("G"), 200ms).state, platform::MountState::Hung);

        // Mounting the same account again ends the hung engine and starts a new one on the same
        // letter. The back files are readable through it.
        const auto mounted = manager->mount("acct-1", "G", std::nullopt);
        QVERIFY2(mounted, failureOf(mounted));
        QVERIFY(platform::hasExited(engineOf(hung)));
        QCOMPARE(platform::mountStatus(m_drives->mountPoint("G")).state, platform::MountState::Live);
        QCOMPARE(readFile(m_drives->mountPoint("G") + "/file.txt"), QByteArray("still here"));
        manager->unmount("acct-1");
        QCOMPARE(platform::mountStatus(m_drives->mountPoint("G")).state, platform::MountState::NotMounted);
    }

    // The drive's engine died and the user put a FUSE mount of their own on its folder: bringing the
    // drive back must not cut that mount, and says what to do.
    void restartLeavesAForeignMountAlone() {
        auto manager = m_drives->manager(probeSettings());
        m_drives->addRemote(*manager, "acct-1");
        QVERIFY(manager->mount("acct-1", "G", std::nullopt));
        const QString folder = m_drives->mountPoint("G");
        const auto entry = *manager->mountTable().find("acct-1");
        // Describes the account's drive as it was mounted: letter G, no label, the engine's
        // identity, the folder, and the log and cache paths that restartDrive is given.
        const vfs::rclone::WatchedDrive drive{"acct-1",
                                         "G",
                                         std::nullopt,
                                         engineOf(entry),
                                         folder,
                                         m_drives->logDir() + "/acct-1.log",
                                         m_drives->accountCacheDir("acct-1")};
        ::kill(pid_t(entry.pid), SIGKILL);
        // The engine is killed, and the test waits until the folder's mount reports Dead.
        QTRY_COMPARE_WITH_TIMEOUT(platform::mountStatus(folder, 200ms).state, platform::MountState::Dead,
                                  msecs(kStateWaitLimit));
        // A lazy unmount with fusermount3 detaches the dead mount so that another FUSE mount can
        // take the folder. Exit code 0 is required.
        QCOMPARE(QProcess::execute("fusermount3", {"-u", "-z", folder}), 0);
        writeFile(m_drives->path("theirs/file.txt"), "the user's");
        // A mount started straight through the platform layer, outside the manager and with its
        // own device name, stands for the user's own mount.
        const auto theirs = platform::startMountProcess(
            "/usr/bin/rclone", {"mount", m_drives->path("theirs"), folder, "--devname", "user-share:"},
            m_drives->path("theirs.log"));
        QVERIFY(theirs);
        QTRY_COMPARE_WITH_TIMEOUT(platform::mountStatus(folder, 200ms).state, platform::MountState::Live,
                                  msecs(kStateWaitLimit));

        // restartDrive finds a live mount whose source is not this account's. It refuses with
        // LetterBusy, and the text names that mount's source and the folder.
        const auto restarted = manager->restartDrive(drive);
        QVERIFY(!restarted);
        QCOMPARE(restarted.error().kind, vfs::FailureKind::LetterBusy);
        QCOMPARE(restarted.error().text,
                 "Drive G: could not be mounted again: another drive (user-share:) is mounted at " + folder +
                     ". Unmount that drive, then mount G: again.");
        const platform::MountStatus left = platform::mountStatus(folder, 200ms);
        QCOMPARE(left.state, platform::MountState::Live);
        QCOMPARE(left.source, QStringLiteral("user-share:"));
        QCOMPARE(readFile(folder + "/file.txt"), QByteArray("the user's"));
        // The foreign engine is still running and its mount still serves the user's file.
        QVERIFY(!platform::hasExited(*theirs));
    }

    // Another account's drive on the letter is never taken down by this account, hung or dead.
    void anotherAccountsStaleDriveIsLeftAlone_data() {
        QTest::addColumn<int>("signal");
        QTest::addColumn<platform::MountState>("state");
        QTest::newRow("hung") << int(SIGSTOP) << platform::MountState::Hung;
        QTest::newRow("dead") << int(SIGKILL) << platform::MountState::Dead;
    }
    // SIGSTOP rows hold the other account's engine stopped, and SIGKILL rows kill it. Either way
    // the probe must reach the row's state before acct-1 asks for the letter.
    void anotherAccountsStaleDriveIsLeftAlone() {
        QFETCH(int, signal);
        QFETCH(platform::MountState, state);
        auto manager = m_drives->manager(probeSettings());
        m_drives->addRemote(*manager, "acct-1");
        m_drives->addRemote(*manager, "acct-2");
        QVERIFY(manager->mount("acct-2", "G", std::nullopt));
        const auto other = *manager->mountTable().find("acct-2");
        std::optional<test::StoppedEngine> stopped;
        if (signal == SIGSTOP)
            stopped.emplace(engineOf(other));
        else
            ::kill(pid_t(other.pid), signal);
        QTRY_COMPARE_WITH_TIMEOUT(platform::mountStatus(m_drives->mountPoint("G"), 200ms).state, state,
                                  msecs(kStateWaitLimit));

        // The refusal uses the letter-in-use text, and the other account's stale mount keeps its
        // state and its source.
        const auto refused = manager->mount("acct-1", "G", std::nullopt);
        QVERIFY(!refused);
        QCOMPARE(refused.error().text, vfs::rclone::letterInUseText("G"));
        QVERIFY(!manager->mountTable().find("acct-1"));
        const platform::MountStatus left = platform::mountStatus(m_drives->mountPoint("G"), 200ms);
        QCOMPARE(left.state, state);
        QCOMPARE(left.source, QStringLiteral("acct-2:"));
    }

    // A drive that cannot be opened (here: the folder above it may not be entered) may be alive and
    // anyone's: the letter is refused as in use and the drive stays.
    void driveThatCannotBeOpenedIsLeftAlone() {
        auto manager = m_drives->manager(probeSettings());
        m_drives->addRemote(*manager, "acct-1");
        m_drives->addRemote(*manager, "acct-2");
        QVERIFY(manager->mount("acct-2", "G", std::nullopt));
        // With every permission removed from the folder above the mount points, a process without
        // the override capabilities cannot reach the mount point.
        QVERIFY(QFile::setPermissions(m_drives->mountRoot(), {}));
        // The worker fills this and the test reads it only after the join. It is shared so the
        // worker never writes into a stack frame that is gone.
        struct Seen {
            bool dropped = false;
            platform::MountStatus status;
            std::expected<vfs::rclone::MountOutcome, vfs::Failure> mounted;
        };
        const auto seen = std::make_shared<Seen>();
        // Capabilities are dropped per thread, so the probe and the mount run on a worker. The
        // test thread keeps its capabilities and can restore the permissions afterwards.
        std::unique_ptr<QThread> worker(QThread::create([seen, &manager, this] {
            seen->dropped = dropFolderOverride();
            if (!seen->dropped)
                return;
            seen->status = platform::mountStatus(m_drives->mountPoint("G"), 200ms);
            seen->mounted = manager->mount("acct-1", "G", std::nullopt);
        }));
        worker->start();
        // A 60 s cap keeps a probe that blocks from hanging the run. Permissions are restored
        // before any check, so cleanup can still reach the mount if a check fails.
        const bool ended = worker->wait(QDeadlineTimer(60s));
        QFile::setPermissions(m_drives->mountRoot(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(ended, "mount on a drive that cannot be opened did not end");
        QVERIFY2(seen->dropped, "cannot drop the capabilities that pass folder permissions");
        // Without the override the probe reports Unusable with EACCES, and mount treats a drive it
        // cannot open as a letter in use.
        QCOMPARE(seen->status.state, platform::MountState::Unusable);
        QCOMPARE(seen->status.error, EACCES);
        QVERIFY(!seen->mounted);
        QCOMPARE(seen->mounted.error().text, vfs::rclone::letterInUseText("G"));
        const platform::MountStatus left = platform::mountStatus(m_drives->mountPoint("G"));
        QCOMPARE(left.state, platform::MountState::Live);
        QCOMPARE(left.source, QStringLiteral("acct-2:"));
        manager->unmount("acct-2");
    }

    void lateEngineExitIsAFailure() {
        // No fixed wait decides: an engine that gives up while the drive is not there yet fails the mount.
        const QString started = m_drives->path("started");
        const QString release = m_drives->path("release");
        // The engine reports that it started, waits for the release file, then prints a failure
        // and exits 1 without ever mounting.
        auto manager = m_drives->manager(m_drives->settings(),
                                         blockingEngine(started, release, "echo 'token refresh failed' >&2\nexit 1\n"));
        std::expected<vfs::rclone::MountOutcome, vfs::Failure> mounted;
        // mount runs on a worker so the test can see that the call is still waiting while the
        // engine is held.
        std::unique_ptr<QThread> worker(
            QThread::create([&] { mounted = manager->mount("acct-1", "G", std::nullopt); }));
        worker->start();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), msecs(kStateWaitLimit));
        // The engine has started but neither mounted nor exited, and mount has not returned.
        QVERIFY(!worker->isFinished());
        writeFile(release, "");
        // Once released, the engine exits. mount must return within the program limit and report
        // the engine's text.
        QVERIFY(worker->wait(msecs(kProgramRunLimit)));
        QVERIFY(!mounted);
        QCOMPARE(mounted.error().text, QStringLiteral("Mount failed: token refresh failed"));
    }

    // With readyTimeout at 0 ms, an engine that is still running but has not mounted counts as a
    // successful mount and gets a table entry.
    void engineStillConnectingCountsAsMounted() {
        const QString started = m_drives->path("started");
        vfs::rclone::MountSettings settings = m_drives->settings();
        settings.readyTimeout = 0ms;
        // The file "never" is never created, so this engine blocks until it is stopped.
        auto manager = m_drives->manager(settings, blockingEngine(started, m_drives->path("never"), ""));
        const auto mounted = manager->mount("acct-1", "G", std::nullopt);
        QVERIFY2(mounted, failureOf(mounted));
        const auto entry = manager->mountTable().find("acct-1");
        QVERIFY(entry);
        QVERIFY(!platform::hasExited(engineOf(*entry)));
        // Not a mount: unmount still stops it.
        manager->unmount("acct-1");
        QVERIFY(platform::hasExited(engineOf(*entry)));
        QVERIFY(manager->mountTable().isEmpty());
    }

    // Unmounting an account that has no entry returns quietly and leaves the table empty.
    void unmountOfNothingIsFine() {
        auto manager = m_drives->manager();
        manager->unmount("acct-1");
        QVERIFY(manager->mountTable().isEmpty());
    }

    // Files written through the drive and closed just before the unmount: the engine uploads a file
    // only some seconds after it was closed, and an engine that is unmounted before that keeps it
    // in its cache. Unmounting waits for those uploads, so the file is in the cloud when it returns.
    void fileClosedJustBeforeUnmountIsUploaded() {
        // The file is written and closed through the drive right before unmount, with no wait in
        // between.
        auto manager = m_drives->manager();
        m_drives->addRemote(*manager, "acct-1");
        QVERIFY(manager->mount("acct-1", "G", std::nullopt));
        writeFile(m_drives->mountPoint("G") + "/late.txt", "written last");
        manager->unmount("acct-1");
        QCOMPARE(readFile(m_drives->backDir("acct-1") + "/late.txt"), QByteArray("written last"));
        // No pending upload is left in the account's cache once unmount returns.
        QVERIFY(vfs::rclone::pendingUploads(m_drives->accountCacheDir("acct-1")).isEmpty());
    }

    // When the upload takes longer than the unmount may wait, the file stays in the account's cache,
    // which is the same at the next mount, and the engine sends it then. The first engine is the real
    // one told to upload only after an hour, so the upload cannot win the race with the unmount.
    void fileLeftInTheCacheIsUploadedAtTheNextMount() {
        // An upload timeout of 0 ms means unmount does not wait for pending uploads.
        vfs::rclone::MountSettings settings = m_drives->settings();
        settings.uploadTimeout = 0ms;
        // The real engine, run with all the manager's arguments and a one-hour write-back delay
        // appended after them.
        auto manager = m_drives->manager(settings, "exec /usr/bin/rclone \"$@\" --vfs-write-back 1h\n");
        m_drives->addRemote(*manager, "acct-1");
        const auto mounted = manager->mount("acct-1", "G", std::nullopt);
        QVERIFY2(mounted, failureOf(mounted));
        writeFile(m_drives->mountPoint("G") + "/late.txt", "written last");
        manager->unmount("acct-1");
        // Exactly one pending upload stays in the account's cache, and the file has not reached
        // the back folder.
        QCOMPARE(vfs::rclone::pendingUploads(m_drives->accountCacheDir("acct-1")).size(), 1);
        QVERIFY(!QFile::exists(m_drives->backDir("acct-1") + "/late.txt"));

        // A second manager with the real engine uses the same account cache folder. Its engine
        // finds the pending file and uploads it, which may take up to the program run limit.
        auto next = m_drives->manager();
        QVERIFY(next->mount("acct-1", "G", std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(m_drives->backDir("acct-1") + "/late.txt"), QByteArray("written last"),
                                  msecs(kProgramRunLimit));
        next->unmount("acct-1");
        // After the second unmount the cache has no pending uploads left.
        QVERIFY(vfs::rclone::pendingUploads(m_drives->accountCacheDir("acct-1")).isEmpty());
    }
};

HALVORA_TEST_MAIN(TestRcloneMount)
#include "test_rclone_mount.moc"
