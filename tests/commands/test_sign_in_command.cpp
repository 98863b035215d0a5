// start_auth from the account id to an engine remote: the catalogue pointed at a fake provider on
// 127.0.0.1, a plain HTTP client in the browser's place, the real Secret Service for the connection
// marker and the real engine reading, and refreshing, what was written.

#include <chrono>
#include <future>
#include <memory>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "DriveFixture.h"
#include "FakeOAuthProvider.h"
#include "MarkerValue.h"
#include "PlainHttpClient.h"
#include "RealEngine.h"
#include "StandInApp.h"
#include "StandInProviders.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestResults.h"
#include "WaitLimits.h"
#include "auth/oauth2/AuthFlowGuard.h"
#include "auth/oauth2/AuthorizationRequest.h"
#include "auth/oauth2/ConnectionMarker.h"
#include "commands/AccountCommands.h"
#include "commands/AppCommands.h"
#include "commands/CommandDispatcher.h"
#include "commands/CommandTable.h"
#include "commands/DriveCommands.h"
#include "commands/DriveRecord.h"
#include "commands/SignInCommands.h"
#include "vfs/AccountId.h"
#include "vfs/rclone/AccountIdentities.h"

using namespace halvora;
using namespace halvora::commands;
using namespace halvora::test;
using namespace std::chrono_literals;

namespace {

// The port the sign-in flow listens on for the provider's redirect (settings.flow.port).
constexpr quint16 testPort = 14392;

// The exact reply a second start_auth gets while a sign-in holds the guard.
const QString inProgress = QStringLiteral(
    "An authentication process is already in progress. Please check your browser or try again in a few minutes.");

// Every catalogue host is pointed at the provider, and each of the five providers gets a
// registration. The redirect wait is 60 s, the same limit the whole-sign-in test waits for
// start_auth to answer.
SignInSettings settingsFor(const FakeOAuthProvider& provider) {
    SignInSettings settings;
    const QUrl base(provider.baseUrl());
    pointEveryHostAt(settings.catalogue, base);
    auto& providers = settings.catalogue.providers;
    providers["gdrive"].registration = {"123456789012-fake.apps.example", "gdrive-secret"};
    providers["onedrive"].registration = {"00000000-0000-0000-0000-000000000000", "onedrive-secret"};
    providers["dropbox"].registration = {"dropboxkey12345", "dropboxsecret12"};
    providers["pcloud"].registration = {"pcloudId123", "pcloudSecret"};
    providers["yandex"].registration = {"0123456789abcdef0123456789abcdef", "yandex-secret"};
    settings.flow.port = testPort;
    settings.flow.redirectWait = 60s;
    settings.flow.exchangeLimit = 5s;
    settings.graph.baseUrl = base;
    settings.graph.timeout = 5s;
    return settings;
}

} // namespace

class TestSignInCommand : public QObject {
    Q_OBJECT

private slots:
    // Qt runs init before every test function and every data row, so each one gets its own folder,
    // fixture and lock.
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_fixture = std::make_unique<DriveFixture>(m_dir->path());
        auto manager = m_fixture->manager();
        m_config = manager->configPath();
        m_lock = std::make_unique<DriverLock>(std::move(manager));
    }
    // This order is needed. The lock goes first because it owns the manager made from the fixture.
    // The fixture then cleans up its mounts, and the folder holding their files is removed last.
    void cleanup() {
        m_lock.reset();
        m_fixture->cleanUp();
        m_fixture.reset();
        m_dir.reset();
    }

    // The provider part of the id is matched with its case, so "GDrive" is refused. An empty id
    // gives an empty provider name in the message.
    void unsupportedProvider_data() {
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<QString>("error");
        QTest::newRow("mega") << "mega-7"
                              << "Unsupported OAuth provider: mega";
        QTest::newRow("case differs") << "GDrive-1"
                                      << "Unsupported OAuth provider: GDrive";
        QTest::newRow("empty") << ""
                               << "Unsupported OAuth provider: ";
    }
    // Refused before the guard is looked at: also while another sign-in holds it, which keeps it.
    void unsupportedProvider() {
        QFETCH(QString, accountId);
        QFETCH(QString, error);
        FakeOAuthProvider provider;
        bool opened = false;
        StandInApp app([&](const QUrl&) -> std::expected<void, QString> {
            opened = true;
            return {};
        });
        const CommandContext context{std::make_shared<AppSettings>(), &app, m_lock.get()};
        // In the held pass, the guard this test took is still taken after the refusal. The
        // unsupported provider is therefore refused without taking or releasing the guard.
        for (const bool held : {false, true}) {
            auto hold = held ? auth::oauth2::AuthFlowGuard::process().take() : std::nullopt;
            DriverAccess driver(*m_lock, std::nullopt);
            const auto result = startAuth(context, driver, accountId, settingsFor(provider));
            QVERIFY(!result);
            QCOMPARE(result.error(), error);
            QCOMPARE(auth::oauth2::AuthFlowGuard::process().isTaken(), held);
        }
        // No refusal opened the browser.
        QVERIFY(!opened);
    }

    // A whole sign-in per provider: the engine accepts the remote that was written and, with its
    // token URL pointed at the fake provider, refreshes the expired token there and saves it.
    void connectsAnAccountTheEngineCanUse_data() {
        // The columns are: the account id, the engine backend that "config show" must report, and
        // the engine option that points the refresh at the provider's token endpoint.
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<QString>("tokenUrlOption");
        QTest::newRow("Google Drive") << "gdrive-7"
                                      << "drive"
                                      << "--drive-token-url";
        QTest::newRow("OneDrive") << "onedrive-7"
                                  << "onedrive"
                                  << "--onedrive-token-url";
        QTest::newRow("Dropbox") << "dropbox-1700000000000"
                                 << "dropbox"
                                 << "--dropbox-token-url";
        // The region part of the id still maps the account to the pcloud provider and the pcloud
        // backend.
        QTest::newRow("pCloud, European region") << "pcloud-eu-1700000000000"
                                                 << "pcloud"
                                                 << "--pcloud-token-url";
        QTest::newRow("Yandex Disk") << "yandex-7"
                                     << "yandex"
                                     << "--yandex-token-url";
    }
    void connectsAnAccountTheEngineCanUse() {
        QFETCH(QString, accountId);
        QFETCH(QString, backend);
        QFETCH(QString, tokenUrlOption);
        FakeOAuthProvider provider;
        PlainBrowser browser;
        StandInApp app(browser.opener());
        const SignInSettings settings = settingsFor(provider);
        auto appSettings = std::make_shared<AppSettings>();
        appSettings->configDir = m_dir->path();
        const CommandContext context{appSettings, &app, m_lock.get()};
        // The page saved the account's record when it was added, and keeps that copy of the list.
        const AccountRecords records = accountRecordsOf(*appSettings);
        const QString kind = vfs::AccountId::split(accountId).providerId;
        const QJsonArray pageCopy{QJsonObject{{"id", accountId}, {"letter", "K"}, {"customName", "Work"}}};
        QVERIFY(records.save(kind, pageCopy));

        // startAuth blocks until the redirect arrives, so it runs on another thread while
        // PlainBrowser follows the opened URL.
        auto running = std::async(std::launch::async, [&] {
            DriverAccess driver(*m_lock, std::nullopt);
            return startAuth(context, driver, accountId, settings);
        });
        QVERIFY2(running.wait_for(60s) == std::future_status::ready, "start_auth answered within a minute");
        const auto result = running.get();
        QVERIFY2(result, failureOf(result));
        QCOMPARE(*result, QStringLiteral("Authenticated successfully"));
        QCOMPARE(browser.page().status, 200);
        // After a successful sign-in the guard is free again, and the marker reads "connected".
        QVERIFY(!auth::oauth2::AuthFlowGuard::process().isTaken());
        QCOMPARE(markerValue(accountId, settings.markers), QStringLiteral("connected"));
        const vfs::rclone::AccountIdentity signedIn{FakeOAuthProvider::accountStableId, FakeOAuthProvider::accountName};
        QCOMPARE(records.identityOf(accountId).value(), std::optional(signedIn));
        // A save of the page's copy, which has no identity, as the sign-in ended: the record keeps it.
        QJsonArray renamed = pageCopy;
        renamed[0] = QJsonObject{{"id", accountId}, {"letter", "K"}, {"customName", "Work files"}};
        QVERIFY(records.save(kind, renamed));
        const QJsonObject record = records.find(accountId).value().value_or(QJsonObject());
        QCOMPARE(record.value("customName").toString(), QStringLiteral("Work files"));
        QCOMPARE(record.value("identity").toObject(), (QJsonObject{{"id", signedIn.id}, {"name", signedIn.name}}));
        QCOMPARE(accountIdentityOf(context, accountId).value("name").toString(), signedIn.name);

        const QString config = m_config;
        // The engine itself must list the written remote and report its backend type.
        const EngineRun remotes = runEngine({"--config", config, "listremotes"});
        QCOMPARE(remotes.exitCode, 0);
        QVERIFY2(remotes.output().split(u'\n').contains(accountId + u':'), qPrintable(remotes.output()));
        const EngineRun shown = runEngine({"--config", config, "config", "show", accountId});
        QCOMPARE(shown.exitCode, 0);
        QVERIFY2(shown.output().contains("type = " + backend), qPrintable(shown.output()));

        // The listing itself cannot reach the provider's API; the token is refreshed before it tries.
        const EngineRun listed =
            runEngine({"--config", config, "lsd", accountId + ':', tokenUrlOption, provider.tokenEndpoint(),
                       "--retries", "1", "--low-level-retries", "1", "--contimeout", "5s", "--timeout", "10s"});
        // Of all token requests made to the provider, the last refresh_token grant is kept. It
        // must carry the stored refresh token, and the config must then hold the refreshed access
        // token.
        QList<std::pair<QString, QString>> refresh;
        for (const auto& request : provider.tokenRequests()) {
            const auto form = auth::oauth2::formDecodePairs(request.body);
            if (form.contains({QStringLiteral("grant_type"), QStringLiteral("refresh_token")}))
                refresh = form;
        }
        QVERIFY2(!refresh.isEmpty(), qPrintable(listed.output()));
        QVERIFY(refresh.contains({QStringLiteral("refresh_token"), FakeOAuthProvider::refreshToken}));
        QVERIFY2(readFile(config).contains(FakeOAuthProvider::refreshedAccessToken.toUtf8()),
                 qPrintable(listed.output()));
    }

    // While a sign-in waits for the browser, the status checks answer and a second sign-in is refused
    // at once; the waiting one then completes.
    void otherCommandsAnswerWhileSignInWaits() {
        FakeOAuthProvider provider;
        std::promise<QUrl> openedUrl;
        auto opened = openedUrl.get_future();
        // A std::promise can be set only once, so this relies on the refused second sign-in never
        // opening the browser.
        StandInApp app([&](const QUrl& url) -> std::expected<void, QString> {
            openedUrl.set_value(url);
            return {};
        });
        const SignInSettings settings = settingsFor(provider);
        auto appSettings = std::make_shared<AppSettings>();
        // check_mount looks below the fixture's mount root, where nothing is mounted on G.
        appSettings->mount.mountRoot = m_fixture->mountRoot();

        // The product's table, with the sign-in pointed at the fake provider.
        SignInBehaviour signIn;
        // The product's table is used, with only start_auth replaced by one that uses the settings
        // aimed at the provider.
        signIn.startAuth = [settings](const CommandContext& context, DriverAccess& driver, const QString& accountId) {
            return startAuth(context, driver, accountId, settings);
        };
        CommandTable table{signInCommands(std::move(signIn)), driveCommands(), accountCommands(), appCommands()};
        CommandDispatcher dispatcher(CommandContext{appSettings, &app, m_lock.get()}, std::move(table));
        std::map<QString, std::optional<CommandReply>> replies;
        // Each call clears its tag's slot before invoking, so a filled slot means that the
        // command's reply has arrived.
        const auto call = [&](const QString& tag, const QString& name, const QJsonObject& arguments) {
            replies[tag] = std::nullopt;
            dispatcher.invoke(name, arguments, [&replies, tag](const CommandReply& reply) { replies[tag] = reply; });
        };

        call("first", "start_auth", {{"provider", "gdrive-7"}, {"clientId", ""}, {"clientSecret", ""}});
        // qWaitFor keeps the event loop turning until the first sign-in has opened its URL.
        QVERIFY2(
            QTest::qWaitFor([&] { return opened.wait_for(0s) == std::future_status::ready; }, msecs(kStateWaitLimit)),
            "the sign-in opened the browser within 20 seconds");
        const QUrl authorization = opened.get();

        // These three are sent while the first sign-in still waits for its redirect.
        call("second", "start_auth", {{"provider", "dropbox-7"}, {"clientId", ""}, {"clientSecret", ""}});
        call("mount", "check_mount", {{"letter", "G"}});
        call("auth", "check_auth", {{"provider", "gdrive-7"}});
        QVERIFY2(QTest::qWaitFor([&] { return replies["second"] && replies["mount"] && replies["auth"]; },
                                 msecs(kStateWaitLimit)),
                 "the second sign-in and the status checks answered within 20 seconds");
        // The first sign-in has not answered yet, although the other three have.
        QVERIFY(!replies["first"]);
        QCOMPARE(replies["second"]->value, QJsonValue(inProgress));
        QVERIFY(replies["mount"]->ok);
        // Nothing is mounted on G, so check_mount answers false.
        QCOMPARE(replies["mount"]->value, QJsonValue(false));

        // The provider answers the authorization URL with a redirect. Fetching its location
        // delivers the code to the waiting sign-in, which shows a page with status 200.
        const HttpReply page = httpGet(QUrl(QString::fromUtf8(httpGet(authorization).headers.value("location"))));
        QCOMPARE(page.status, 200);
        QVERIFY2(QTest::qWaitFor([&] { return replies["first"].has_value(); }, msecs(kCommandWaitLimit)),
                 "the first sign-in answered within 30 seconds of the redirect");
        QVERIFY2(replies["first"]->ok, qPrintable(replies["first"]->value.toString()));
        QCOMPARE(replies["first"]->value, QJsonValue("Authenticated successfully"));
    }

private:
    // These four members are created in init and released in cleanup, in that order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DriveFixture> m_fixture;
    std::unique_ptr<DriverLock> m_lock;
    QString m_config;
};

HALVORA_TEST_MAIN(TestSignInCommand)
#include "test_sign_in_command.moc"
