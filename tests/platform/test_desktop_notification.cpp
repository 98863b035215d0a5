// Desktop notifications over D-Bus, on a session bus of the test's own.

#include <optional>

#include <QDeadlineTimer>
#include <QThread>
#include <QUrl>

#include "NotificationService.h"
#include "PrivateSessionBus.h"
#include "TestEnvironment.h"
#include "WaitLimits.h"
#include "platform/DesktopNotification.h"

using namespace halvora::platform;
using namespace std::chrono_literals;
using halvora::test::kProgramRunLimit;
using halvora::test::msecs;
using halvora::test::NotificationService;
using halvora::test::PrivateSessionBus;

namespace {

const DesktopNotification kNotification{"Halvora", "Gdrive Connected",
                                        "Your cloud drive is ready and mounted on G:", "/opt/halvora/icons/gdrive.ico"};

// Shows the notification from a worker thread, as a command does, while this thread serves the bus.
// True when the call returned within limit.
bool showFromWorker(std::optional<std::chrono::milliseconds> replyTimeout,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    std::unique_ptr<QThread> worker(QThread::create([=] {
        if (replyTimeout)
            showDesktopNotification(kNotification, *replyTimeout);
        else
            showDesktopNotification(kNotification);
    }));
    worker->start();
    const bool finished = QTest::qWaitFor([&] { return worker->isFinished(); }, int(limit.count()));
    // A call held past the limit still ends with D-Bus's own timeout (25 s); a thread that does not
    // even then is left to the end of the process rather than destroyed while it runs.
    if (!worker->wait(QDeadlineTimer(std::chrono::seconds(60))))
        (void)worker.release();
    return finished;
}

} // namespace

class TestDesktopNotification : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateSessionBus> m_bus;

private slots:
    void initTestCase() {
        m_bus = std::make_unique<PrivateSessionBus>();
        if (m_bus->address().isEmpty())
            QSKIP("no dbus-daemon to run a private session bus");
        // Before anything in this process uses the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus->address().toUtf8());
    }

    void withoutServiceNothingHappens() { QVERIFY(showFromWorker(3s)); }

    void serviceReceivesTitleTextAndPicture() {
        NotificationService service(m_bus->address());
        QVERIFY(service.isRegistered());
        QVERIFY(showFromWorker(3s));
        QCOMPARE(service.received().size(), 1);
        const auto received = service.received().front();
        QCOMPARE(received.appName, QStringLiteral("Halvora"));
        QCOMPARE(received.summary, QStringLiteral("Gdrive Connected"));
        QCOMPARE(received.body, QStringLiteral("Your cloud drive is ready and mounted on G:"));
        const QString picture = QUrl::fromLocalFile("/opt/halvora/icons/gdrive.ico").toString();
        QCOMPARE(received.appIcon, picture);
        QCOMPARE(received.hints.value("image-path").toString(), picture);
    }

    // The service reads bodies as markup: a file name must show as it is, not as markup or broken markup.
    void bodyIsEscapedForTheService() {
        NotificationService service(m_bus->address());
        QVERIFY(service.isRegistered());
        DesktopNotification notification = kNotification;
        notification.body = QStringLiteral("Kept <b>R&D</b> & \"a<b\".txt > 'x'");
        std::unique_ptr<QThread> worker(QThread::create([&] { showDesktopNotification(notification, 3s); }));
        worker->start();
        QVERIFY(QTest::qWaitFor([&] { return worker->isFinished(); }, msecs(kProgramRunLimit)));
        QCOMPARE(service.received().size(), 1);
        QCOMPARE(service.received().front().body,
                 QStringLiteral("Kept &lt;b&gt;R&amp;D&lt;/b&gt; &amp; \"a&lt;b\".txt &gt; 'x'"));
        QCOMPARE(service.received().front().summary, kNotification.title);
    }

    void aServiceThatNeverAnswersDoesNotHoldTheCaller() {
        NotificationService service(m_bus->address(), false);
        QVERIFY(service.isRegistered());
        QVERIFY(showFromWorker(200ms));
        QCOMPARE(service.received().size(), 1);
    }

    void theProductsBoundIsWellUnderDBusOwnTimeout() {
        // With the product's bound (3 s) the caller is let go long before D-Bus's default of 25 s
        // would: a bound that is not applied fails here.
        NotificationService service(m_bus->address(), false);
        QVERIFY(service.isRegistered());
        QVERIFY2(showFromWorker(std::nullopt, 12s), "the notification call to return well before 25 s");
        QCOMPARE(service.received().size(), 1);
    }
};

HALVORA_TEST_MAIN(TestDesktopNotification)
#include "test_desktop_notification.moc"
