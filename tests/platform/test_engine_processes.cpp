// Finding the engine mounts of an account among the user's processes, and only those.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "platform/EngineProcesses.h"
#include "platform/MountPoints.h"
#include "platform/MountProcess.h"

using namespace halvora::platform;
using namespace std::chrono_literals;
using halvora::test::readFile;
using halvora::test::writeFile;

// std::optional<QString> is registered so it can serve as a QTest data column and be fetched with
// QFETCH.
Q_DECLARE_METATYPE(std::optional<QString>)

class TestEngineProcesses : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Every mount started is kept with its mount point, so cleanupTestCase can stop each one.
    std::vector<std::pair<ProcessIdentity, QString>> m_mounts;

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // The engine is started with remote as both source and device name, and its cache and log sit
    // beside the mount point. The method then waits for the mount to go live.
    ProcessIdentity mountWith(const QString& program, const QString& remote, const QString& config,
                              const QString& mountPoint) {
        QDir().mkpath(mountPoint);
        const QString log = mountPoint + ".log";
        const auto started = startMountProcess(program,
                                               {"mount", remote, mountPoint, "--config", config, "--devname", remote,
                                                "--cache-dir", mountPoint + ".cache"},
                                               log);
        if (!started)
            qFatal("cannot start the engine: %s", qPrintable(started.error()));
        m_mounts.emplace_back(*started, mountPoint);
        // The wait polls up to 2000 times at 10 ms, about 20 s. It stops early with a fatal error
        // and the log if the engine exits, and returns anyway if the mount is still not live after
        // that.
        for (int i = 0; i < 2000 && mountStatus(mountPoint).state != MountState::Live; ++i) {
            if (hasExited(*started))
                qFatal("engine ended: %s", readFile(log).constData());
            QThread::msleep(10);
        }
        return *started;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QDir().mkpath(path("back"));
        // Both remotes point at the same directory. acct-10 starts with acct-1's name, so a match
        // on that prefix alone would wrongly find it.
        const QByteArray remotes = "[acct-1]\ntype = alias\nremote = " + path("back").toUtf8() +
                                   "\n\n[acct-10]\ntype = alias\nremote = " + path("back").toUtf8() + "\n";
        writeFile(path("ours.conf"), remotes);
        // Both files have the same content, so the configuration path is the only difference
        // between the two kinds of mount.
        writeFile(path("users-own.conf"), remotes);
    }

    void cleanupTestCase() {
        // Each mount is stopped with its process identity, its point, its current source and a 2 s
        // limit.
        for (const auto& [engine, mountPoint] : m_mounts)
            stopMount(engine, mountPoint, mountStatus(mountPoint).source, 2s);
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<std::optional<QString>>("mountPoint");
        const QString config = "/home/u/.config/com.halvora.skyferry/rclone.conf";
        const std::optional<QString> none;
        const std::optional<QString> g(QStringLiteral("/home/u/Halvora/G"));
        QTest::newRow("our mount") << QStringList{"/usr/bin/rclone", "mount", "gdrive-1:",        "/home/u/Halvora/G",
                                                  "--config",        config,  "--vfs-cache-mode", "full"}
                                   << g;
        QTest::newRow("shipped engine") << QStringList{"/opt/halvora/binaries/Halvora-Engine",
                                                       "mount",
                                                       "gdrive-1:",
                                                       "/home/u/Halvora/G",
                                                       "--config",
                                                       config}
                                        << g;
        // The account matches even in a different letter case or with a path after the colon, as
        // the next row shows.
        QTest::newRow("remote in other case")
            << QStringList{"rclone", "mount", "GDrive-1:", "/home/u/Halvora/G", "--config", config} << g;
        QTest::newRow("remote with a path")
            << QStringList{"rclone", "mount", "gdrive-1:Photos", "/home/u/Halvora/G", "--config", config} << g;
        // Options before the subcommand and the --config=path form are read too.
        QTest::newRow("options first, config with =")
            << QStringList{"rclone", "--config=" + config, "mount", "gdrive-1:", "/home/u/Halvora/G"} << g;
        QTest::newRow("user's own configuration") << QStringList{"rclone",    "mount",
                                                                 "gdrive-1:", "/home/u/G",
                                                                 "--config",  "/home/u/.config/rclone/rclone.conf"}
                                                  << none;
        QTest::newRow("no configuration given") << QStringList{"rclone", "mount", "gdrive-1:", "/home/u/G"} << none;
        QTest::newRow("another account") << QStringList{"rclone",   "mount", "gdrive-10:", "/home/u/Halvora/H",
                                                        "--config", config}
                                         << none;
        // "my-gdrive-1:" ends in the account name but is another remote, so it is not matched.
        QTest::newRow("a longer name ending in the account")
            << QStringList{"rclone", "mount", "my-gdrive-1:", "/home/u/Halvora/H", "--config", config} << none;
        QTest::newRow("not a mount") << QStringList{"rclone", "lsd", "gdrive-1:", "--config", config} << none;
        QTest::newRow("another program") << QStringList{"/usr/bin/vim", "mount", "gdrive-1:", "/x", "--config", config}
                                         << none;
        // Program names are compared on the last path part only, so a directory named rclone on
        // the path does not count.
        QTest::newRow("a program named like a path only")
            << QStringList{"/usr/lib/rclone/helper", "mount", "gdrive-1:", "/x", "--config", config} << none;
        QTest::newRow("empty") << QStringList{} << none;
    }
    void commandLine() {
        QFETCH(QStringList, commandLine);
        QFETCH(std::optional<QString>, mountPoint);
        const QStringList programs{"rclone", "Halvora-Engine"};
        QCOMPARE(
            engineMountPoint(commandLine, "gdrive-1:", "/home/u/.config/com.halvora.skyferry/rclone.conf", programs),
            mountPoint);
    }

    void findsOnlyThisAccountsMountsWithOurConfiguration() {
        // The shipped engine's name is recognised whatever engine is in use.
        const QString shipped = path("bin/Halvora-Engine");
        QDir().mkpath(path("bin"));
        QVERIFY(QFile::link("/usr/bin/rclone", shipped));
        const ProcessIdentity ours = mountWith("/usr/bin/rclone", "acct-1:", path("ours.conf"), path("mnt/A"));
        const ProcessIdentity oursShipped = mountWith(shipped, "acct-1:", path("ours.conf"), path("mnt/B"));
        // Two more mounts that must not be found: another account that shares the prefix, and the
        // same account under the user's own configuration.
        mountWith("/usr/bin/rclone", "acct-10:", path("ours.conf"), path("mnt/C"));
        mountWith("/usr/bin/rclone", "acct-1:", path("users-own.conf"), path("mnt/D"));

        // Both mounts are found: one whose program is the given engine path, and one under the
        // shipped engine's name.
        std::vector<EngineMount> found = findEngineMounts("acct-1:", path("ours.conf"), "/usr/bin/rclone");
        // Sorting by mount point keeps the index checks below from depending on the order the
        // processes were found in.
        std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.mountPoint < b.mountPoint; });
        QCOMPARE(found.size(), size_t(2));
        QCOMPARE(found[0].process.pid, ours.pid);
        QCOMPARE(found[0].process.startTime, ours.startTime);
        QCOMPARE(found[0].mountPoint, path("mnt/A"));
        QCOMPARE(found[1].process.pid, oursShipped.pid);
        QCOMPARE(found[1].mountPoint, path("mnt/B"));

        // With a different engine path, only the mount under the shipped name is still recognised.
        found = findEngineMounts("acct-1:", path("ours.conf"), path("elsewhere/engine"));
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found[0].process.pid, oursShipped.pid);

        // No mount exists for acct-2:, so the result is empty.
        QVERIFY(findEngineMounts("acct-2:", path("ours.conf"), "/usr/bin/rclone").empty());
    }
};

HALVORA_TEST_MAIN(TestEngineProcesses)
#include "test_engine_processes.moc"
