// What the web engine is started with, and that nothing started after it inherits that: the engine's
// flags hold ours and then the user's own, and the environment is given back as it was found.

#include <QQuickWindow>
#include <QTest>

#include "dashboard/WebEngineSetup.h"

using halvora::dashboard::WebEngineSetup;

namespace {

constexpr char flagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";

} // namespace

class WebEngineSetupTest : public QObject {
    Q_OBJECT

private slots:
    void flagsWhileTheEngineStarts_data() {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("during");
        QTest::newRow("none given") << false << QByteArray() << QByteArray("--js-flags=--jitless");
        QTest::newRow("given empty") << true << QByteArray() << QByteArray("--js-flags=--jitless");
        // The user's own come last, so that their own --js-flags win.
        QTest::newRow("the user's own") << true << QByteArray(" --disable-gpu --js-flags=--expose-gc ")
                                        << QByteArray("--js-flags=--jitless --disable-gpu --js-flags=--expose-gc");
    }

    void flagsWhileTheEngineStarts() {
        QFETCH(bool, set);
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, during);
        if (set)
            qputenv(flagsVariable, given);
        else
            qunsetenv(flagsVariable);
        {
            const WebEngineSetup setup;
            QCOMPARE(qgetenv(flagsVariable), during);
        }
        QCOMPARE(qEnvironmentVariableIsSet(flagsVariable), set);
        QCOMPARE(qgetenv(flagsVariable), given);
    }

    void theWindowIsDrawnInSoftware() {
        qunsetenv("QT_QUICK_BACKEND");
        const WebEngineSetup setup;
        QCOMPARE(QQuickWindow::sceneGraphBackend(), QStringLiteral("software"));
    }
};

QTEST_APPLESS_MAIN(WebEngineSetupTest)
#include "test_web_engine_setup.moc"
