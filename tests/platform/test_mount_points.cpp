// Engine mount processes and mount points on Linux: starting an engine that outlives us, telling
// whether it has ended, reading /proc/self/mountinfo, and taking mounts down with the real engine.

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <QCoreApplication>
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
#include "platform/MountPoints.h"
#include "platform/MountProcess.h"

using namespace halvora::platform;
using namespace std::chrono_literals;
using halvora::test::kStateWaitLimit;
using halvora::test::msecs;
using halvora::test::readFile;
using halvora::test::writeFile;
using halvora::test::writeScript;

// Registered so that these types can be QTest data columns, read back with QFETCH in parse and
// stateOfAListedMount.
Q_DECLARE_METATYPE(std::vector<MountInfoEntry>)
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(MountState)

namespace {

// startEngine uses this absolute path unless a caller passes a wrapper script, as
// stopUnmountsGracefully does.
const QString kEngine = QStringLiteral("/usr/bin/rclone");
// Set for a copy of this test that prints what it sees at a mount point, run as another user.
const char* const kStatusOf = "HALVORA_TEST_STATUS_OF";

// A plain prefix test over every mount listed for this process, so a root of ".../mnt/H" would
// also match ".../mnt/Hx". It checks whether a mount is gone without touching the mount itself,
// which could hang.
bool listedBelow(const QString& root) {
    QFile file("/proc/self/mountinfo");
    file.open(QIODevice::ReadOnly);
    for (const MountInfoEntry& entry : parseMountInfo(file.readAll())) {
        if (entry.mountPoint.startsWith(root))
            return true;
    }
    return false;
}

} // namespace

// Each test function starts processes through start(), which records them in m_started. Worker
// threads from finishesWithin go into m_workers. cleanup() ends both and lazily unmounts anything
// left below m_dir, which holds the config, cache, logs and mount points for the whole run.
class TestMountPoints : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every process started through start() in the current test function. cleanup() kills them,
    // waits for them and clears the list.
    std::vector<ProcessIdentity> m_started;
    // Owning the threads here keeps a thread that is still blocked on a hung mount from being
    // destroyed while it runs.
    std::vector<std::unique_ptr<QThread>> m_workers;

    // Runs work on a thread of its own; whether it finished within the time. A thread that did not
    // is waited for in cleanup(), once the engines it may be waiting on are gone.
    template <typename Work> bool finishesWithin(std::chrono::milliseconds timeout, Work work) {
        // The thread is stored before it starts, so it stays owned even when the wait below times
        // out.
        m_workers.emplace_back(QThread::create(std::move(work)));
        QThread* worker = m_workers.back().get();
        worker->start();
        // False when the deadline passes first. The thread then keeps running and is joined in
        // cleanup().
        return worker->wait(QDeadlineTimer(timeout));
    }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // A failure to start is fatal rather than a failed check, since everything after depends on
    // the identity. A successful start is recorded for cleanup().
    ProcessIdentity start(const QString& program, const QStringList& arguments, const QString& log) {
        const auto started = startMountProcess(program, arguments, log);
        if (!started)
            qFatal("cannot start %s: %s", qPrintable(program), qPrintable(started.error()));
        m_started.push_back(*started);
        return *started;
    }

    // A real engine mount of a local folder, usable when this returns.
    ProcessIdentity startEngine(const QString& remote, const QString& mountPoint, const QString& program = kEngine) {
        // The mount point and its parents are created first, since the engine mounts on an
        // existing folder.
        QDir().mkpath(mountPoint);
        // --devname makes the mount's source "acct-1:" for remote acct-1. The tests compare that
        // with MountStatus.source and pass it to stopMount.
        const ProcessIdentity engine =
            start(program,
                  {"mount", remote + ":", mountPoint, "--config", path("rclone.conf"), "--vfs-cache-mode", "full",
                   "--cache-dir", path("cache"), "--devname", remote + ":"},
                  path(remote + ".log"));
        // Polls every 10 ms up to 2000 times, about 20 s, until the mount is Live. If the loop
        // runs out, the engine is returned anyway and later checks fail. An engine that ends first
        // aborts the run with its log.
        for (int i = 0; i < 2000 && mountStatus(mountPoint).state != MountState::Live; ++i) {
            if (hasExited(engine))
                qFatal("engine ended: %s", readFile(path(remote + ".log")).constData());
            QThread::msleep(10);
        }
        return engine;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(path("back"));
        // Defines remote acct-1 as an alias of the local "back" folder, so every mount serves a
        // local folder.
        writeFile(path("rclone.conf"), "[acct-1]\ntype = alias\nremote = " + path("back").toUtf8() + "\n");
    }

    // Runs after every test function. All processes are killed before any is waited for, up to 5 s
    // each in 10 ms steps. Workers are joined only after that, because a look stuck on a hung
    // mount returns only once its engine is gone.
    void cleanup() {
        for (const ProcessIdentity& process : m_started)
            killProcess(process);
        for (const ProcessIdentity& process : m_started) {
            for (int i = 0; i < 500 && !hasExited(process); ++i)
                QThread::msleep(10);
        }
        m_started.clear();
        for (const auto& worker : m_workers)
            QVERIFY2(worker->wait(QDeadlineTimer(20s)), "a look at a mount did not end with its engine");
        m_workers.clear();
        // Any mount still listed below the test folder, such as one whose engine was killed, is
        // unmounted lazily with fusermount3 -u -z. The check after the loop fails the test if one
        // remains.
        QFile file("/proc/self/mountinfo");
        file.open(QIODevice::ReadOnly);
        for (const MountInfoEntry& entry : parseMountInfo(file.readAll())) {
            if (entry.mountPoint.startsWith(m_dir.path()))
                QProcess::execute("fusermount3", {"-u", "-z", entry.mountPoint});
        }
        QVERIFY(!listedBelow(m_dir.path()));
    }

    // Each row pairs mountinfo text with the expected mount point (field five), filesystem type
    // and source (the two fields after "-"). Optional fields before the separator are skipped, and
    // octal escapes such as \040 are decoded. A backslash without three octal digits stays
    // literal. Empty lines, lines without a separator and lines with nothing after it are dropped.
    void parse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<std::vector<MountInfoEntry>>("entries");
        QTest::newRow("optional fields")
            << QByteArray(
                   "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue\n")
            << std::vector<MountInfoEntry>{{"/mnt/parent", "ext3", "/dev/root"}};
        QTest::newRow("no optional fields, no final line feed")
            << QByteArray("45 27 0:40 / /home/u/Halvora/G rw,nosuid,nodev,relatime - fuse.rclone gdrive-1: "
                          "rw,user_id=0,group_id=0")
            << std::vector<MountInfoEntry>{{"/home/u/Halvora/G", "fuse.rclone", "gdrive-1:"}};
        QTest::newRow("escapes")
            << QByteArray("45 27 0:40 / /home/my\\040files/a\\011b\\012c\\134d rw - fuse.rclone my\\040drive: rw\n")
            << std::vector<MountInfoEntry>{{"/home/my files/a\tb\nc\\d", "fuse.rclone", "my drive:"}};
        QTest::newRow("UTF-8 names") << QByteArray("1 2 0:1 / /m/\xc3\xa9t\xc3\xa9 rw - tmpfs t rw\n")
                                     << std::vector<MountInfoEntry>{{QStringLiteral("/m/\u00e9t\u00e9"), "tmpfs", "t"}};
        QTest::newRow("a backslash without digits stays") << QByteArray("1 2 0:1 / /m/a\\b rw - tmpfs t\\04 rw\n")
                                                          << std::vector<MountInfoEntry>{{"/m/a\\b", "tmpfs", "t\\04"}};
        QTest::newRow("broken lines skipped")
            << QByteArray("\n1 2 0:1 / /m rw tmpfs t rw\n1 2 0:1 / /m rw -\n3 2 0:1 / /ok rw - tmpfs t rw\n")
            << std::vector<MountInfoEntry>{{"/ok", "tmpfs", "t"}};
    }
    void parse() {
        QFETCH(QByteArray, text);
        QFETCH(std::vector<MountInfoEntry>, entries);
        const std::vector<MountInfoEntry> parsed = parseMountInfo(text);
        // Sizes are compared first, so the loop below never indexes past either vector.
        QCOMPARE(parsed.size(), entries.size());
        for (size_t i = 0; i < parsed.size(); ++i) {
            QCOMPARE(parsed[i].mountPoint, entries[i].mountPoint);
            QCOMPARE(parsed[i].fileSystemType, entries[i].fileSystemType);
            QCOMPARE(parsed[i].source, entries[i].source);
        }
    }

    void mountPointIsTheUpperCaseLetterBelowTheRoot() {
        // The letter is upper-cased, so "g" and "G" give the same folder below the root.
        QCOMPARE(mountPointFor("/home/u/Halvora", "g"), QStringLiteral("/home/u/Halvora/G"));
        QCOMPARE(mountPointFor("/home/u/Halvora", "G"), QStringLiteral("/home/u/Halvora/G"));
        QCOMPARE(fileSystemLayer(), FileSystemLayer::Fuse);
    }

    void startFailsWithTheSystemErrorText() {
        const auto started = startMountProcess(path("no-such-engine"), {}, path("missing.log"));
        QVERIFY(!started);
        // The expected text is the system's message for errno 2 followed by "(os error 2)".
        QCOMPARE(started.error(), QStringLiteral("No such file or directory (os error 2)"));
    }

    // The probe reports to its standard error, which start() sends to the log file. It reports the
    // exit status of reading stdin, where stdout points, whether it leads its own session, and
    // whether the descriptor number passed as $1 is open in it.
    void childRunsDetachedWithItsErrorStreamInTheLog() {
        // A descriptor of ours that a careless start would hand down to the engine.
        int leaked[2];
        QCOMPARE(::pipe(leaked), 0);
        // awk prints 1 when field 6 of /proc/$$/stat (the session id) equals field 1 (the pid).
        // The "inherited" line appears only if the pipe's write end reached the child.
        writeScript(path("probe"), "read line; echo \"stdin: $?\" >&2\n"
                                   "echo \"stdout: $(readlink /proc/$$/fd/1)\" >&2\n"
                                   "echo \"session leader: $(awk '{print ($6 == $1)}' /proc/$$/stat)\" >&2\n"
                                   "[ -e /proc/$$/fd/$1 ] && echo \"inherited: $1\" >&2\n"
                                   "echo done >&2\n");
        // The log starts with 4096 bytes, so the exact comparison below holds only if start
        // replaces the old contents rather than appending.
        writeFile(path("probe.log"), QByteArray(4096, 'x'));
        const ProcessIdentity probe = start(path("probe"), {QString::number(leaked[1])}, path("probe.log"));
        ::close(leaked[0]);
        ::close(leaked[1]);
        QTRY_VERIFY_WITH_TIMEOUT(hasExited(probe), msecs(kStateWaitLimit));
        const QByteArray log = readFile(path("probe.log"));
        // Expected: read fails with 1 because stdin is at end of file, stdout is /dev/null, the
        // probe leads its session, and no "inherited" line.
        QCOMPARE(log, QByteArray("stdin: 1\nstdout: /dev/null\nsession leader: 1\ndone\n"));
    }

    void endedChildIsReapedWithoutAsking() {
        // Loops until the file named by $1 exists, so the test decides when it ends.
        writeScript(path("waiter"), "while [ ! -e \"$1\" ]; do sleep 0.01; done\n");
        const ProcessIdentity waiter = start(path("waiter"), {path("release")}, path("waiter.log"));
        // For a running process, the start time read back for its pid matches the one recorded in
        // its identity.
        QCOMPARE(processStartTime(waiter.pid), std::optional<quint64>(waiter.startTime));
        QVERIFY(!hasExited(waiter));
        // A child of QProcess ends meanwhile: its status is QProcess's, not taken by our reaping.
        QProcess other;
        other.start("sh", {"-c", "exit 7"});
        QVERIFY(other.waitForFinished(msecs(kStateWaitLimit)));
        // Exit code 7 must still reach QProcess, so the reaping of engines must leave other
        // children's statuses alone.
        QCOMPARE(other.exitStatus(), QProcess::NormalExit);
        QCOMPARE(other.exitCode(), 7);
        writeFile(path("release"), "");
        // Gone from the process list, not left a zombie, though nobody asked whether it has ended.
        QTRY_VERIFY_WITH_TIMEOUT(!processStartTime(waiter.pid), msecs(kStateWaitLimit));
        QVERIFY(hasExited(waiter));
    }

    void anotherProcessWithTheSameIdIsLeftAlone() {
        writeScript(path("sleeper"), "exec sleep 600\n");
        const ProcessIdentity sleeper = start(path("sleeper"), {}, path("sleeper.log"));
        // The same pid with a start time off by one stands for a reused pid. It must count as
        // exited, and neither call below may signal the real process.
        const ProcessIdentity impostor{sleeper.pid, sleeper.startTime + 1};
        QVERIFY(hasExited(impostor));
        killProcess(impostor);
        terminateProcess(impostor);
        QVERIFY(!hasExited(sleeper));
        killProcess(sleeper);
        QTRY_VERIFY_WITH_TIMEOUT(hasExited(sleeper), msecs(kStateWaitLimit));
    }

    void liveDeadAndGone() {
        // Walks one mount through NotMounted, Live, Dead after the engine is killed, and
        // NotMounted after clearDeadMount.
        const QString mountPoint = path("mnt/A");
        QCOMPARE(mountStatus(mountPoint).state, MountState::NotMounted);
        const ProcessIdentity engine = startEngine("acct-1", mountPoint);
        MountStatus status = mountStatus(mountPoint);
        QCOMPARE(status.state, MountState::Live);
        QCOMPARE(status.source, QStringLiteral("acct-1:"));
        // The same folder through a symbolic link above it.
        QVERIFY(QFile::link(path("mnt"), path("link")));
        // The same mount reached through a symbolic link in its parent path must still be
        // recognised as Live.
        QCOMPARE(mountStatus(path("link/A")).state, MountState::Live);

        ::kill(pid_t(engine.pid), SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(hasExited(engine), msecs(kStateWaitLimit));
        status = mountStatus(mountPoint);
        QCOMPARE(status.state, MountState::Dead);
        QCOMPARE(status.source, QStringLiteral("acct-1:"));
        clearDeadMount(mountPoint);
        QCOMPARE(mountStatus(mountPoint).state, MountState::NotMounted);
    }

    void stateOfAListedMount_data() {
        // The outcome is what opening a listed mount gave: 0 on success, an errno, or nullopt when
        // no answer came in time. Only ENOTCONN and ECONNABORTED map to Dead, and every other
        // errno in the table maps to Unusable.
        QTest::addColumn<std::optional<int>>("outcome");
        QTest::addColumn<MountState>("state");
        QTest::newRow("opened") << std::optional<int>(0) << MountState::Live;
        QTest::newRow("no answer in time") << std::optional<int>() << MountState::Hung;
        QTest::newRow("transport endpoint is not connected") << std::optional<int>(ENOTCONN) << MountState::Dead;
        QTest::newRow("connection being cut") << std::optional<int>(ECONNABORTED) << MountState::Dead;
        QTest::newRow("permission denied") << std::optional<int>(EACCES) << MountState::Unusable;
        QTest::newRow("too many open files") << std::optional<int>(EMFILE) << MountState::Unusable;
        QTest::newRow("interrupted") << std::optional<int>(EINTR) << MountState::Unusable;
        QTest::newRow("no such folder") << std::optional<int>(ENOENT) << MountState::Unusable;
    }
    void stateOfAListedMount() {
        QFETCH(std::optional<int>, outcome);
        QFETCH(MountState, state);
        QCOMPARE(stateOfListedMount(outcome), state);
    }

    void hungMountIsAnsweredInTime() {
        const QString mountPoint = path("mnt/H");
        const ProcessIdentity engine = startEngine("acct-1", mountPoint);
        // The engine is held stopped for this scope, so nothing it serves gets an answer.
        const halvora::test::StoppedEngine stopped(engine);
        QVERIFY(stopped.isStopped());

        MountStatus status;
        // The look is limited to 200 ms. The 20 s bound on the worker turns a look that never
        // gives up into a failure instead of a blocked test.
        QVERIFY2(finishesWithin(20s, [&] { status = mountStatus(mountPoint, 200ms); }), "the look did not give up");
        QCOMPARE(status.state, MountState::Hung);
        QCOMPARE(status.source, QStringLiteral("acct-1:"));
        // The look that timed out leaves exactly one thread waiting in the kernel on this mount.
        QTRY_COMPARE_WITH_TIMEOUT(halvora::test::threadsWaitingOnEngines(), 1, msecs(kStateWaitLimit));
        // Looks while the first one is stuck answer at once and leave no more threads in the kernel.
        std::vector<MountState> later;
        QVERIFY2(finishesWithin(20s,
                                [&] {
                                    // Twenty looks allowed 10 s each would need far more than the
                                    // 20 s bound if they waited. Finishing within it, all Hung,
                                    // with the waiting count still 1, shows they answer at once
                                    // while the first look is stuck.
                                    for (int i = 0; i < 20; ++i)
                                        later.push_back(mountStatus(mountPoint, 10s).state);
                                    prepareMountPoint(mountPoint, 10s);
                                }),
                 "a later look waited for the stuck one");
        QCOMPARE(later, std::vector<MountState>(20, MountState::Hung));
        QTRY_COMPARE_WITH_TIMEOUT(halvora::test::threadsWaitingOnEngines(), 1, msecs(kStateWaitLimit));

        // Taken down by force: a stopped engine acts on no unmount and no SIGTERM.
        QVERIFY2(finishesWithin(20s, [&] { stopMount(engine, mountPoint, "acct-1:", 60s, 200ms); }),
                 "stopping a hung drive did not end");
        // After the forced stop the engine has exited and no mount is listed at or below the mount
        // point.
        QVERIFY(hasExited(engine));
        QVERIFY(!listedBelow(mountPoint));
        // Its engine gone, the stuck look ends too.
        QTRY_COMPARE_WITH_TIMEOUT(halvora::test::threadsWaitingOnEngines(), 0, msecs(kStateWaitLimit));
    }

    void hungMountOfAnotherSourceIsLeftMounted() {
        const QString mountPoint = path("mnt/I");
        const ProcessIdentity engine = startEngine("acct-1", mountPoint);
        writeScript(path("other"), "exec sleep 600\n");
        const ProcessIdentity other = start(path("other"), {}, path("other.log"));
        {
            // While acct-1's engine is stopped, stopping an engine given as serving "acct-2:" at
            // the same folder ends that process but must leave acct-1's mount listed, both then
            // and after the engine resumes.
            const halvora::test::StoppedEngine stopped(engine);
            QVERIFY2(finishesWithin(20s, [&] { stopMount(other, mountPoint, "acct-2:", 100ms, 200ms); }),
                     "stopping another source's engine did not end");
            QVERIFY(hasExited(other));
            QVERIFY(listedBelow(mountPoint));
        }
        QVERIFY(listedBelow(mountPoint));
    }

    void mountAnotherUserCannotOpenIsUnusable() {
        const QString mountPoint = path("mnt/U");
        startEngine("acct-1", mountPoint);
        // Another user may not enter the folders above the drive (nor the drive: it is not shared).
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With this variable set, main only takes one look at the given folder and prints it. The
        // child is started under setpriv as nobody with no supplementary groups.
        environment.insert(kStatusOf, mountPoint);
        child.setProcessEnvironment(environment);
        child.start("setpriv",
                    {"--reuid=nobody", "--regid=nogroup", "--clear-groups", QCoreApplication::applicationFilePath()});
        QVERIFY2(child.waitForFinished(msecs(kStateWaitLimit)), "the other user's look did not end");
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()),
                 QStringLiteral("%1 %2 acct-1:\n").arg(int(MountState::Unusable)).arg(EACCES));
        // Nothing it did took the drive down.
        QCOMPARE(mountStatus(mountPoint).state, MountState::Live);
    }

    void stopUnmountsGracefully() {
        // The engine's status is written down by a shell that a signal meant for it would end first.
        writeScript(path("recording-engine"),
                    "/usr/bin/rclone \"$@\"\necho \"engine exit $?\" > '" + path("engine-exit").toUtf8() + "'\n");
        const QString mountPoint = path("mnt/B");
        // The wrapper records the engine's exit status in engine-exit.
        const ProcessIdentity engine = startEngine("acct-1", mountPoint, path("recording-engine"));
        writeFile(mountPoint + "/hello.txt", "hello");
        // Time enough for the unmount that a graceful stop is, so no signal is ever needed.
        stopMount(engine, mountPoint, "acct-1:", 60s);
        QVERIFY(hasExited(engine));
        // Status 0 shows the engine ended through the unmount and not through a signal.
        QCOMPARE(readFile(path("engine-exit")), QByteArray("engine exit 0\n"));
        QCOMPARE(mountStatus(mountPoint).state, MountState::NotMounted);
    }

    void stopTakesDownABusyMount() {
        const QString mountPoint = path("mnt/C");
        const ProcessIdentity engine = startEngine("acct-1", mountPoint);
        // A process working in the drive makes the graceful unmount fail.
        QProcess user;
        // A process whose working directory is inside the mount keeps it busy.
        user.setWorkingDirectory(mountPoint);
        user.start("sleep", {"600"});
        QVERIFY(user.waitForStarted());
        // With only 200 ms and a busy mount, stopMount must still end the engine and leave nothing
        // mounted.
        stopMount(engine, mountPoint, "acct-1:", 200ms);
        QVERIFY(hasExited(engine));
        QCOMPARE(mountStatus(mountPoint).state, MountState::NotMounted);
        user.kill();
        user.waitForFinished();
    }

    void stopKillsAnEngineThatIgnoresTerminate() {
        // trap '' TERM ignores SIGTERM. "ready" in the log shows the trap is in place before
        // stopMount sends anything.
        writeScript(path("stubborn"), "trap '' TERM\necho ready >&2\nwhile :; do sleep 0.01; done\n");
        const ProcessIdentity engine = start(path("stubborn"), {}, path("stubborn.log"));
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path("stubborn.log")), QByteArray("ready\n"), msecs(kStateWaitLimit));
        // mnt/D is never mounted, so the only way to end the script within the stop is a kill.
        stopMount(engine, path("mnt/D"), "acct-1:", 100ms);
        QVERIFY(hasExited(engine));
    }

    void stopLeavesAnotherSourcesMountAlone() {
        const QString mountPoint = path("mnt/E");
        const ProcessIdentity engine = startEngine("acct-1", mountPoint);
        writeScript(path("other"), "exec sleep 600\n");
        const ProcessIdentity other = start(path("other"), {}, path("other.log"));
        // An engine of another account that claims this folder must not take this drive down.
        stopMount(other, mountPoint, "acct-2:", 100ms);
        QVERIFY(hasExited(other));
        QCOMPARE(mountStatus(mountPoint).state, MountState::Live);
        // With the other process gone, acct-1's own engine is stopped with 2 s and the mount is
        // gone afterwards.
        stopMount(engine, mountPoint, "acct-1:", 2s);
        QCOMPARE(mountStatus(mountPoint).state, MountState::NotMounted);
    }
};

int main(int argc, char** argv) {
    // Runs as the helper for mountAnotherUserCannotOpenIsUnusable: one look, printed as "state
    // error source", exit 0, and no test run.
    if (qEnvironmentVariableIsSet(kStatusOf)) {
        QCoreApplication app(argc, argv);
        const MountStatus status = mountStatus(qEnvironmentVariable(kStatusOf));
        std::printf("%d %d %s\n", int(status.state), status.error, qPrintable(status.source));
        return 0;
    }
    // The environment is isolated before the application object exists, and only for the real test
    // run.
    halvora::test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    TestMountPoints tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}
#include "test_mount_points.moc"
