// Resume and reconnect from a system bus of the test's own, with a stand-in for logind and
// NetworkManager that sends their signals; a resume makes the watchdog look at its drives at once.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "DriveFixture.h"
#include "WaitLimits.h"
#include "commands/DriveHealth.h"
#include "platform/SystemEvents.h"
#include "vfs/rclone/DriveWatchdog.h"
#include "vfs/rclone/DriverLock.h"

using namespace halvora;
using namespace std::chrono_literals;
using test::kStateWaitLimit;
using test::msecs;

class TestSystemEvents : public QObject {
    Q_OBJECT

    QProcess m_bus;
    QString m_address;
    QSet<QString> m_registered;

    // The stand-in's own connection, under the service's well-known name.
    bool standIn(const QString& service) {
        QDBusConnection connection = QDBusConnection::connectToBus(m_address, service);
        if (!connection.isConnected())
            return false;
        if (!m_registered.contains(service) && !connection.registerService(service))
            return false;
        m_registered.insert(service);
        return true;
    }

    // A stand-in service on the private bus under a well-known name, sending one signal.
    void send(const QString& service, const QString& path, const QString& interface, const QString& name,
              const QVariant& argument) {
        QVERIFY(standIn(service));
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
        signal << argument;
        QVERIFY(QDBusConnection(service).send(signal));
    }

    void resume(bool sleeping) {
        send("org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
             sleeping);
    }

    void networkState(uint state) {
        send("org.freedesktop.NetworkManager", "/org/freedesktop/NetworkManager", "org.freedesktop.NetworkManager",
             "StateChanged", state);
    }

private slots:
    void initTestCase() {
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1", "--address=unix:tmpdir=/tmp"});
        QVERIFY(m_bus.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 5000);
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        // Read when the system bus is first used.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
    }

    void cleanupTestCase() {
        m_bus.terminate();
        if (!m_bus.waitForFinished(5000))
            m_bus.kill();
    }

    void signalsFromTheSystemBus() {
        // Without NetworkManager on the bus, the caller has to look for itself.
        QVERIFY(!platform::SystemEvents().isListening());
        QVERIFY(standIn("org.freedesktop.NetworkManager"));
        // Both services run before the application starts, as on a desktop. A service that takes its
        // name after the connection is made may send its first signal before the bus has told the
        // connection who owns the name, and that signal is lost.
        QVERIFY(standIn("org.freedesktop.login1"));
        platform::SystemEvents events;
        QVERIFY(events.isListening());
        QSignalSpy resumed(&events, &platform::SystemEvents::resumed);
        QSignalSpy reconnected(&events, &platform::SystemEvents::reconnected);

        resume(true);
        networkState(20);
        resume(false);
        QTRY_COMPARE_WITH_TIMEOUT(resumed.count(), 1, 5000);
        networkState(70);
        QTRY_COMPARE_WITH_TIMEOUT(reconnected.count(), 1, 5000);
        // Still connected: nothing came back.
        networkState(70);
        resume(true);
        QTest::qWait(200);
        QCOMPARE(resumed.count(), 1);
        QCOMPARE(reconnected.count(), 1);
    }

    void resumeLooksAtTheDrivesAtOnce() {
        QTemporaryDir dir;
        test::DriveFixture drives(dir.path());
        vfs::rclone::MountSettings mountSettings = drives.settings();
        mountSettings.probeTimeout = 200ms;
        auto manager = drives.manager(mountSettings);
        drives.addRemote(*manager, "acct-1");
        vfs::rclone::RcloneManager* raw = manager.get();
        vfs::rclone::DriverLock lock(std::move(manager));
        vfs::rclone::WatchdogSettings settings;
        // No periodic look in this test: only the resume can find the hung drive.
        settings.hangCheckInterval = 1h;
        settings.hangTimeout = 0ms;
        settings.firstRestartDelay = 10ms;
        settings.healthyReset = 200ms;
        // Nobody reads from the stopped engine, so the kernel's count of waiting requests would
        // stay 0 where it can be read: the watchdog looks at the drive's root instead.
        settings.fuseControlDir = dir.path() + "/no-fuse-control";
        QStringList states;
        vfs::rclone::WatchdogActions actions;
        actions.restart = commands::driveRestarter(lock);
        actions.stateChanged = [&](const vfs::rclone::DriveStateEvent& event) { states << event.state; };
        vfs::rclone::DriveWatchdog watchdog(settings, actions);
        raw->setMountObserver(&watchdog);
        QVERIFY(standIn("org.freedesktop.login1"));
        platform::SystemEvents events;
        connect(&events, &platform::SystemEvents::resumed, &watchdog, &vfs::rclone::DriveWatchdog::checkNow);

        QVERIFY(lock.lock()->mount("acct-1", "G", std::nullopt));
        QTRY_COMPARE_WITH_TIMEOUT(states, QStringList{"live"}, 5000);
        const platform::ProcessIdentity first = *watchdog.engineOf("acct-1");
        {
            const test::StoppedEngine stopped(first);
            QTest::qWait(300);
            QCOMPARE(states, QStringList{"live"});
            resume(false);
            QTRY_COMPARE_WITH_TIMEOUT(states, QStringList({"live", "restarting", "live"}), msecs(kStateWaitLimit));
        }
        QVERIFY(watchdog.engineOf("acct-1")->pid != first.pid);
        lock.lock()->unmount("acct-1");
        drives.cleanUp();
    }
};

QTEST_GUILESS_MAIN(TestSystemEvents)
#include "test_system_events.moc"
