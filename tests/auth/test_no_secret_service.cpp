// Connecting accounts where the desktop has no Secret Service: everything fails with the store's
// text, and nothing is written anywhere, neither a marker in some other place nor a remote.

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "DriveFixture.h"
#include "FakeHttpServer.h"
#include "PrivateSessionBus.h"
#include "StandInEngine.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "auth/oauth2/TokenHandOff.h"
#include "commands/AccountCommands.h"

using namespace halvora;

namespace {

// Long enough for a slow machine, short enough that a store that never answers fails the test
// with its own text rather than the test runner's time-out.
constexpr std::chrono::seconds kStoreTimeout(20);

// Accepts only texts that start with one of the store's two error prefixes, and rejects any text
// that says "did not answer". That wording is what a store that times out reports, as the
// late-store test shows. A bus that merely hangs therefore cannot pass for one with no Secret
// Service at all.
bool isStoreFailure(const QString& text) {
    return (text.startsWith(QStringLiteral("Couldn't access platform secure storage: ")) ||
            text.startsWith(QStringLiteral("Platform secure storage failure: "))) &&
           !text.contains(QStringLiteral("did not answer"));
}

} // namespace

// Each case gets a fresh folder, drive fixture and driver lock from init, with a store time-out of
// kStoreTimeout. It then checks that the command fails with the store's own text and leaves no
// marker, remote or engine run behind.
class NoSecretServiceTest : public QObject {
    Q_OBJECT

private slots:
    // The engine is set up to answer lsd with empty output and exit code 0 and to record its
    // arguments at m_arguments. megaWritesNothing takes the absence of that file to mean the
    // engine never ran.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>(test::testRoot() + QStringLiteral("/case-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_fixture = std::make_unique<test::DriveFixture>(m_dir->path());
        m_arguments = m_fixture->path(QStringLiteral("arguments"));
        m_lock = std::make_unique<vfs::rclone::DriverLock>(m_fixture->manager(
            m_fixture->settings(), test::engineAnsweringLsd(test::lsdOutcome("", "", 0), m_arguments)));
        auto settings = std::make_shared<commands::AppSettings>();
        settings->secureStore.timeout = kStoreTimeout;
        settings->unsentDir = m_fixture->path(QStringLiteral("Unsent"));
        // The context holds the lock's raw pointer, so m_lock must stay alive for as long as
        // m_context is used within a case.
        m_context = commands::CommandContext{settings, nullptr, m_lock.get()};
    }

    // Teardown runs in reverse order of creation: the lock goes before the fixture that made it,
    // and the folder goes last because both live inside it.
    void cleanup() {
        m_lock.reset();
        m_fixture.reset();
        m_dir.reset();
    }

    // checkAuth must report exactly the text the marker's own open gave, not a wording of its own.
    void markerCannotBeOpened() {
        const auto marker = auth::oauth2::ConnectionMarker::open(QStringLiteral("gdrive-1"), m_context.settings->secureStore);
        QVERIFY(!marker);
        QVERIFY2(isStoreFailure(marker.error()), qPrintable(marker.error()));
        const auto checked = commands::checkAuth(m_context, QStringLiteral("gdrive-1"));
        QVERIFY(!checked);
        QCOMPARE(checked.error(), marker.error());
    }

    // The Graph server is ready to answer a drive request, yet it must receive none. The store
    // failure has to stop both a Google and a OneDrive hand-off before any network call and before
    // any config write.
    void handOffWritesNothing() {
        test::FakeHttpServer graph;
        graph.answer("/v1.0/me/drive", {200, "application/json", R"({"id":"b!a","driveType":"personal"})", false});
        const auth::oauth2::GraphSettings graphSettings{QUrl(graph.baseUrl()), std::chrono::seconds(30)};
        vfs::rclone::DriverAccess access(*m_lock, std::nullopt);
        for (const QString& account : {QStringLiteral("gdrive-1"), QStringLiteral("onedrive-1")}) {
            const auto entry = auth::oauth2::lookupProvider(account, {}).entry;
            const auto done = auth::oauth2::handOffTokens(account, *entry, {QStringLiteral("a"), QStringLiteral("r")},
                                                    {access, m_context.settings->secureStore, graphSettings, {}});
            QVERIFY(!done);
            QVERIFY2(isStoreFailure(done.error()), qPrintable(done.error()));
        }
        QVERIFY(graph.requests().isEmpty());
        // No config file at the lock's path means no remote section was written for either
        // account.
        QVERIFY(!QFileInfo::exists(m_lock->lock()->configPath()));
    }

    void megaWritesNothing() {
        vfs::rclone::DriverAccess access(*m_lock, std::nullopt);
        const auto result =
            commands::authenticateMega(m_context, access, QStringLiteral("mega-1"), QStringLiteral("user@example.com"),
                                       QStringLiteral("password"), std::nullopt);
        QVERIFY(!result);
        QVERIFY2(isStoreFailure(result.error().text), qPrintable(result.error().text));
        // Not even obscured: the engine never ran.
        QVERIFY(!QFileInfo::exists(m_arguments));
        QVERIFY(!QFileInfo::exists(m_lock->lock()->configPath()));
    }

    // Here logout removes the remote even though the store is out, and still reports failure. The
    // failure text embeds the marker's error, so the user learns why the account was not
    // forgotten.
    void logoutRemovesRemoteAndSaysStoreIsOut() {
        const QString config = m_lock->lock()->configPath();
        test::writeFile(config, "[gdrive-1]\ntype = drive\ntoken = {}\n");
        vfs::rclone::DriverAccess access(*m_lock, std::nullopt);
        const auto result = commands::logout(m_context, access, vfs::AccountId::split(QStringLiteral("gdrive-1")),
                                             [](const platform::DesktopNotification&) {});
        QVERIFY(!result);
        const auto marker = auth::oauth2::ConnectionMarker::open(QStringLiteral("gdrive-1"), m_context.settings->secureStore);
        QVERIFY(!marker);
        QVERIFY2(isStoreFailure(marker.error()), qPrintable(marker.error()));
        QCOMPARE(result.error(), QStringLiteral("Could not log out of gdrive-1 completely: its sign-in was removed, "
                                                "but the secure store could not be reached to forget the account "
                                                "(%1). Log out again once it can be reached.")
                                     .arg(marker.error()));
        // The section is gone from the config even though the result is a failure.
        QVERIFY(!test::readFile(config).contains("[gdrive-1]"));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::DriveFixture> m_fixture;
    std::unique_ptr<vfs::rclone::DriverLock> m_lock;
    commands::CommandContext m_context;
    QString m_arguments;
};

// A session bus on which no service can be started: there is no Secret Service at all.
HALVORA_PRIVATE_BUS_TEST_MAIN(NoSecretServiceTest)

#include "test_no_secret_service.moc"
