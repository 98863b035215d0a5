// A secure store that answers late: a marker write that did not answer in time is reported as failed,
// and must not land afterwards and mark the account connected with no remote behind it. The store is
// a real gnome-keyring of this test's own, on a session bus of its own, stopped (SIGSTOP) while the
// write waits and let go afterwards.

#include <csignal>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "PrivateSessionBus.h"
#include "WaitLimits.h"
#include "auth/oauth2/ConnectionMarker.h"

using namespace halvora;
using namespace std::chrono_literals;
using test::kStateWaitLimit;
using test::msecs;

class LateSecureStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The keyring's control folder and files are this test's own, not the session's.
        QVERIFY(m_runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", m_runtime.path().toUtf8());
        m_keyring.setProgram(QStringLiteral("gnome-keyring-daemon"));
        m_keyring.setArguments(
            {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        m_keyring.start();
        QVERIFY2(m_keyring.waitForStarted(10000), "gnome-keyring-daemon starts");
        // A password that is not empty, or nothing can be stored.
        m_keyring.write("late-store-test\n");
        m_keyring.closeWriteChannel();
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("probe"));
        QVERIFY(QTest::qWaitFor(
            [&] { return bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(); },
            msecs(kStateWaitLimit)));
    }

    void cleanupTestCase() {
        if (m_keyring.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_keyring.processId()), SIGCONT);
            m_keyring.kill();
            m_keyring.waitForFinished(10000);
        }
    }

    void timedOutWriteIsUndone() {
        const QString account = QStringLiteral("gdrive-late");
        auth::oauth2::SecureStoreSettings settings;
        settings.timeout = 20s;
        const auto marker = auth::oauth2::ConnectionMarker::open(account, settings);
        QVERIFY2(marker, qPrintable(marker.error()));
        QVERIFY(!marker->valueWhenOpened());

        // Opened while the store answers; it stops before the write.
        auth::oauth2::SecureStoreSettings hurried = settings;
        hurried.timeout = 500ms;
        const auto late = auth::oauth2::ConnectionMarker::open(account, hurried);
        QVERIFY2(late, qPrintable(late.error()));
        QVERIFY(::kill(pid_t(m_keyring.processId()), SIGSTOP) == 0);
        const auto written = late->set(QStringLiteral("connected"));
        // The write is still waiting in the store when the caller is told it failed...
        QVERIFY(!written);
        QVERIFY2(written.error().contains(QStringLiteral("did not answer")), qPrintable(written.error()));
        QVERIFY(::kill(pid_t(m_keyring.processId()), SIGCONT) == 0);

        // ...and when the store catches up, it lands and is undone: no marker says "connected".
        const auto after = auth::oauth2::ConnectionMarker::open(account, settings);
        QVERIFY2(after, qPrintable(after.error()));
        QCOMPARE(after->valueWhenOpened(), std::nullopt);

        // The store works on as before.
        QVERIFY(after->set(QStringLiteral("connected")));
        QCOMPARE(auth::oauth2::ConnectionMarker::open(account, settings)->valueWhenOpened(),
                 std::optional<QString>(QStringLiteral("connected")));
        QVERIFY(after->remove());
    }

private:
    QTemporaryDir m_runtime;
    QProcess m_keyring;
};

// A bus of the test's own, where only its own keyring serves secrets.
HALVORA_PRIVATE_BUS_TEST_MAIN(LateSecureStoreTest)

#include "test_late_secure_store.moc"
