// Signing in through the engine's own registration ("rclone authorize") for providers this build has
// no registration for: what the engine's output means, and whole sign-ins with the real engine
// pointed at the stand-in provider through its RCLONE_<BACKEND>_AUTH_URL/_TOKEN_URL variables. Every
// run uses the engine's fixed port 53682, so these tests hold one CTest resource lock for it.

#include <chrono>
#include <future>

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "DriveFixture.h"
#include "FakeOAuthProvider.h"
#include "MarkerValue.h"
#include "PlainHttpClient.h"
#include "RealEngine.h"
#include "StandInApp.h"
#include "StandInEngine.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestResults.h"
#include "WaitLimits.h"
#include "auth/oauth2/AuthFlowGuard.h"
#include "auth/oauth2/ConnectionMarker.h"
#include "auth/oauth2/EngineSignIn.h"
#include "commands/AccountCommands.h"
#include "commands/DriveRecord.h"
#include "commands/SignInCommands.h"
#include "vfs/rclone/AccountIdentities.h"

using namespace halvora;
using namespace halvora::commands;
using namespace halvora::test;
using namespace std::chrono_literals;

namespace {

// The engine's authorize command always listens on this port, so portIsHeld and the held-port
// tests probe it directly.
constexpr quint16 kEnginePort = 53682;

// A token as the engine pastes it; outputIsRead expects it back unchanged, both when pasted as is
// and when wrapped inside the base64 blob.
const QByteArray kToken =
    R"({"access_token":"AT","token_type":"Bearer","refresh_token":"RT","expiry":"2026-12-15T19:40:13.259861258Z"})";
// A log line that carries the sign-in link; its trailing newline matters, because
// linkIsFoundInWholeLines shows the link is not found without it.
const QByteArray kLog = "2026/12/15 18:40:12 NOTICE: Please go to the following link: "
                        "http://127.0.0.1:53682/auth?state=DTmcXbFCxP1_YCKY_YzuMA\n";
// The usage text the engine prints after an error; the failure rows append it, so the parser must
// leave it out of the message it builds.
const QByteArray kUsage = "Usage:\n  rclone authorize [flags]\n\nFlags:\n      --auth-no-open-browser   Do not "
                          "automatically open auth link in default browser\n";

// Whether something answers on the engine's port.
bool portIsHeld() {
    QTcpServer probe;
    // Binding the port is the probe: listen fails only if something else holds it, and the probe
    // server closes when it goes out of scope, so the check itself leaves the port free.
    return !probe.listen(QHostAddress::LocalHost, kEnginePort);
}

// The section of a remote as the engine reads it.
QJsonObject engineSection(const QString& config, const QString& remote) {
    // Runs the real engine's config dump on the given file and picks the remote's section; missing
    // output or a missing remote gives an empty object, so later value checks fail instead of
    // crashing.
    const EngineRun dump = runEngine(
        {QStringLiteral("config"), QStringLiteral("dump"), QStringLiteral("--config"), config}, kCommandWaitLimit);
    return QJsonDocument::fromJson(dump.standardOutput.toUtf8()).object().value(remote).toObject();
}

// start_auth on a thread of its own, as a command runs, bounded.
std::expected<QString, QString> signIn(const CommandContext& context, DriverLock& lock, const QString& accountId,
                                       const SignInSettings& settings) {
    // startAuth blocks while the engine waits for the browser, so it runs on a thread of its own
    // that holds a DriverAccess on the shared lock, leaving the test thread free and the wait
    // bounded.
    auto running = std::async(std::launch::async, [&] {
        DriverAccess driver(lock, std::nullopt);
        return startAuth(context, driver, accountId, settings);
    });
    if (running.wait_for(90s) != std::future_status::ready)
        return std::unexpected(QStringLiteral("start_auth did not answer within 90 seconds"));
    return running.get();
}

// What start_auth answered on this thread, and whether it opened the browser.
struct StartAttempt {
    std::expected<QString, QString> result;
    bool browserOpened = false;
};

// Runs startAuth on the calling thread with an app whose opener only records that it was called;
// it is meant for cases where startAuth must refuse before any browser opens.
StartAttempt startAuthHere(DriverLock& lock, const QString& accountId, const SignInSettings& settings) {
    StartAttempt attempt;
    StandInApp app([&](const QUrl&) -> std::expected<void, QString> {
        attempt.browserOpened = true;
        return {};
    });
    // The context points at the local app and the caller's lock, which is valid only because both
    // outlive the startAuth call below.
    const CommandContext context{std::make_shared<AppSettings>(), &app, &lock};
    DriverAccess driver(lock, std::nullopt);
    attempt.result = startAuth(context, driver, accountId, settings);
    return attempt;
}

// The Secret Service is shared with the other tests: an account's marker goes with the test.
struct MarkerRemoval {
    QString accountId;
    // The destructor runs on every exit path, including a failed QVERIFY's early return; when no
    // entry exists, remove's error is ignored.
    ~MarkerRemoval() {
        if (const auto marker = auth::oauth2::ConnectionMarker::open(accountId, {}))
            marker->remove();
    }
};

} // namespace

class EngineSignInTest : public QObject {
    Q_OBJECT

private slots:
    // Rows give the exit code, both output streams and whether the pasted text is the blob form;
    // token and hostname hold the expected success, and a non-empty failure means the row must
    // fail with exactly that text.
    void outputIsRead_data() {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("standardOutput");
        QTest::addColumn<QByteArray>("standardError");
        QTest::addColumn<bool>("blob");
        QTest::addColumn<QString>("token");    // when it succeeds
        QTest::addColumn<QString>("hostname"); // when it succeeds
        QTest::addColumn<QString>("failure");  // otherwise

        const QByteArray paste = "Paste the following into your remote machine --->\n";
        const QByteArray end = "<---End paste\n";
        // The plain form puts the token JSON between the paste line and the end line, with the
        // link log on standard error; no hostname comes back.
        QTest::newRow("token") << 0 << paste + kToken + "\n" + end << kLog << false << QString(kToken) << ""
                               << "";
        // The blob form is compact JSON holding token and hostname, encoded as base64 without
        // padding; engineSignInOutcome must decode it to recover both values.
        const QByteArray blob = QJsonDocument(QJsonObject{{"token", QString(kToken)}, {"hostname", "eapi.pcloud.com"}})
                                    .toJson(QJsonDocument::Compact)
                                    .toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals);
        QTest::newRow("blob with host") << 0 << paste + blob + "\n" + end << kLog << true << QString(kToken)
                                        << "eapi.pcloud.com"
                                        << "";
        // For a busy port the message keeps only the first Error line's text, under a server-start
        // prefix, and drops the usage text and the repeated fatal line.
        QTest::newRow("held port")
            << 1 << QByteArray()
            << "Error: config failed to refresh token: failed to start auth webserver: listen tcp 127.0.0.1:53682: "
               "bind: address already in use\n" +
                   kUsage +
                   "2026/12/15 18:39:59 Fatal error: config failed to refresh token: failed to start auth webserver: "
                   "listen tcp 127.0.0.1:53682: bind: address already in use\n"
            << false << ""
            << ""
            << "Failed to start server: config failed to refresh token: failed to start auth webserver: listen tcp "
               "127.0.0.1:53682: bind: address already in use";
        // When the provider returns no code, only the Description line is kept, under an OAuth
        // error prefix.
        QTest::newRow("refused in the browser")
            << 1 << QByteArray()
            << kLog +
                   "Error: config failed to refresh token: Error: Auth Error\nCode: \"\"\nDescription: No code "
                   "returned by remote server\nHelp: \n" +
                   kUsage
            << false << ""
            << ""
            << "OAuth error from provider: No code returned by remote server";
        // A failed code exchange joins the Error line and the Response line that follows into one
        // message, separated by a space.
        QTest::newRow("exchange failed")
            << 1 << QByteArray()
            << kLog +
                   "2026/12/15 18:50:29 NOTICE: Got code\nError: failed to get token: oauth2: cannot fetch token: "
                   "400 Bad Request\nResponse: {\"error\":\"invalid_grant\",\"error_description\":\"Bad code\"}\n" +
                   kUsage
            << false << ""
            << ""
            << "failed to get token: oauth2: cannot fetch token: 400 Bad Request Response: "
               "{\"error\":\"invalid_grant\",\"error_description\":\"Bad code\"}";
        // This row and the next three exit with 0 yet fail, because no token can be taken from
        // what was pasted between the markers.
        QTest::newRow("no end line") << 0 << paste + kToken + "\n"
                                     << kLog << false << ""
                                     << ""
                                     << "Sign-in failed: rclone gave no token.";
        QTest::newRow("nothing pasted") << 0 << QByteArray() << kLog << false << ""
                                        << ""
                                        << "Sign-in failed: rclone gave no token.";
        QTest::newRow("pasted text that is no token") << 0 << paste + "not json\n" + end << kLog << false << ""
                                                      << ""
                                                      << "Sign-in failed: rclone gave no token.";
        QTest::newRow("blob that is not base64") << 0 << paste + "%%%\n" + end << kLog << true << ""
                                                 << ""
                                                 << "Sign-in failed: rclone gave no token.";
        // An unknown failure with exit code 2 falls back to the text after the logged ERROR tag,
        // under the generic sign-in prefix.
        QTest::newRow("other failure") << 2 << QByteArray()
                                       << kLog + "2026/12/15 18:41:00 ERROR : something else broke\n" + kUsage << false
                                       << ""
                                       << ""
                                       << "Sign-in failed: something else broke";
    }
    void outputIsRead() {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, standardOutput);
        QFETCH(QByteArray, standardError);
        QFETCH(bool, blob);
        QFETCH(QString, token);
        QFETCH(QString, hostname);
        QFETCH(QString, failure);
        // engineSignInOutcome works only on the process results it is given, so every row runs
        // without starting an engine.
        const auto outcome = auth::oauth2::engineSignInOutcome(exitCode, standardOutput, standardError, blob);
        if (!failure.isEmpty()) {
            QVERIFY(!outcome);
            QCOMPARE(outcome.error(), failure);
            return;
        }
        QVERIFY2(outcome, qPrintable(outcome.error()));
        QCOMPARE(outcome->token, token);
        QCOMPARE(outcome->hostname, hostname);
    }

    void linkIsFoundInWholeLines() {
        QCOMPARE(auth::oauth2::engineSignInLink(kLog).value_or(QString()),
                 QStringLiteral("http://127.0.0.1:53682/auth?state=DTmcXbFCxP1_YCKY_YzuMA"));
        // The same log without its final newline yields no link, so a line read only in part is
        // never taken as the link.
        QVERIFY(!auth::oauth2::engineSignInLink(kLog.chopped(1)));
        QVERIFY(!auth::oauth2::engineSignInLink("2026/12/15 18:40:12 NOTICE: Waiting for code...\n"));
        // For pcloud the arguments carry one extra argument before the flag, which drive has no
        // need of; either way the engine is told not to open a browser, since the caller opens the
        // link itself.
        QCOMPARE(auth::oauth2::engineSignInArguments(QStringLiteral("pcloud")),
                 (QStringList{"authorize", "pcloud", "e30", "--auth-no-open-browser"}));
        QCOMPARE(auth::oauth2::engineSignInArguments(QStringLiteral("drive")),
                 (QStringList{"authorize", "drive", "--auth-no-open-browser"}));
    }

    // An engine that prints no link in time is ended, and the guard is free again.
    void noLinkEndsTheEngine() {
        QTemporaryDir dir(testRoot() + QStringLiteral("/case-XXXXXX"));
        const QString engine = dir.filePath(QStringLiteral("rclone"));
        const QString pidFile = dir.filePath(QStringLiteral("pid"));
        // The script never ends and writes its process id to pidFile, so the test can check that
        // it was ended and kill it if not.
        writeScript(engine, neverEndingEngine(pidFile));
        auth::oauth2::EngineSignInSettings settings;
        // linkWait of half a second makes the missing link show quickly; endWait is kept short as
        // well, so the test stays fast.
        settings.linkWait = 500ms;
        settings.endWait = 1s;
        bool opened = false;
        const auto result = auth::oauth2::authorizeThroughEngine(
            engine, QStringLiteral("drive"),
            [&](const QUrl&) -> std::expected<void, QString> {
                opened = true;
                return {};
            },
            settings);
        // The scope guard kills any process still named in the pid file even when a check below
        // fails and returns early.
        const auto killLeftover = qScopeGuard([&] { killStandIn(pidFile); });
        QCOMPARE(result.error(), QStringLiteral("Failed to start server: rclone printed no sign-in link."));
        QVERIFY(!opened);
        QVERIFY(processEnded(standInPid(pidFile)));
        // After the failure the process-wide AuthFlowGuard is free again, so a later sign-in can
        // start.
        QVERIFY(!auth::oauth2::AuthFlowGuard::process().isTaken());
    }

    // The real engine, signed in at the stand-in provider and ended by the time limit when the browser
    // never comes back.
    void realEngineTimesOutAndFreesThePort() {
        auth::oauth2::EngineSignInSettings settings;
        // The opener only records the URL, so nothing ever comes back to the engine and the
        // one-second signInWait always expires.
        settings.signInWait = 1s;
        QUrl opened;
        const auto result = auth::oauth2::authorizeThroughEngine(
            QStringLiteral("/usr/bin/rclone"), QStringLiteral("drive"),
            [&](const QUrl& url) -> std::expected<void, QString> {
                opened = url;
                return {};
            },
            settings);
        QCOMPARE(result.error(), QStringLiteral("Authentication timed out. Please try again."));
        // The opened link is the engine's own local auth page, which shows authorizeThroughEngine
        // passed on the link the engine printed.
        QVERIFY2(opened.toString().startsWith(QStringLiteral("http://127.0.0.1:53682/auth?state=")),
                 qPrintable(opened.toString()));
        // Once the time limit has ended the engine, its port is free again for the next sign-in.
        QVERIFY(!portIsHeld());
    }

    void realEngineOnAHeldPort() {
        QTcpServer holder;
        // Holding the port first stops the real engine from starting its web server; the error is
        // the engine's own, reshaped as in the held-port row of outputIsRead, and no browser
        // opens.
        QVERIFY(holder.listen(QHostAddress::LocalHost, kEnginePort));
        bool opened = false;
        const auto result = auth::oauth2::authorizeThroughEngine(QStringLiteral("/usr/bin/rclone"), QStringLiteral("drive"),
                                                           [&](const QUrl&) -> std::expected<void, QString> {
                                                               opened = true;
                                                               return {};
                                                           });
        QVERIFY(!result);
        QCOMPARE(result.error(), QStringLiteral("Failed to start server: config failed to refresh token: failed to "
                                                "start auth webserver: listen tcp 127.0.0.1:53682: bind: address "
                                                "already in use"));
        QVERIFY(!opened);
    }

    // start_auth of a build without registrations, for Google Drive and OneDrive (whose drive Graph
    // gives for the engine's access token): the remote has the engine's token and no client lines, and
    // the engine accepts it.
    void startAuthSignsInThroughTheEngine_data() {
        // Each row pairs an account id with the engine backend whose AUTH_URL and TOKEN_URL
        // variables point the engine at FakeOAuthProvider.
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<QString>("backend");
        QTest::newRow("Google Drive") << "gdrive-1"
                                      << "drive";
        QTest::newRow("OneDrive") << "onedrive-1700000000000"
                                  << "onedrive";
    }
    void startAuthSignsInThroughTheEngine() {
        QFETCH(QString, accountId);
        QFETCH(QString, backend);
        QTemporaryDir dir(testRoot() + QStringLiteral("/case-XXXXXX"));
        DriveFixture fixture(dir.path());
        auto manager = fixture.manager();
        // The manager moves into the lock on the next line, so its config path is taken first for
        // engineSection later.
        const QString config = manager->configPath();
        DriverLock lock(std::move(manager));
        FakeOAuthProvider provider;
        PlainBrowser browser(2);
        StandInApp app(browser.opener());
        auto appSettings = std::make_shared<AppSettings>();
        appSettings->configDir = dir.path();
        const CommandContext context{appSettings, &app, &lock};

        SignInSettings settings; // no client ids: the engine's registration
        settings.catalogue.providers["gdrive"].registration =
            settings.catalogue.providers["onedrive"].registration = {};
        // The variable names follow the backend in upper case; for drive this gives
        // RCLONE_DRIVE_AUTH_URL and RCLONE_DRIVE_TOKEN_URL.
        const QString variable = QStringLiteral("RCLONE_") + backend.toUpper();
        settings.engine.environment = {variable + QStringLiteral("_AUTH_URL=") + provider.authorizationEndpoint(),
                                       variable + QStringLiteral("_TOKEN_URL=") + provider.tokenEndpoint()};
        settings.engine.signInWait = 60s;
        // Graph and account API requests also go to FakeOAuthProvider, so the identity lookup and
        // the OneDrive drive lookup are answered locally.
        settings.graph.baseUrl = QUrl(provider.baseUrl());
        settings.graph.timeout = 10s;
        for (auth::oauth2::ProviderHosts& hosts : settings.catalogue.providers)
            hosts.accountApiBase = QUrl(provider.baseUrl());

        // Declared before the sign-in, so the marker that a successful sign-in writes is removed
        // on every exit from the test.
        const MarkerRemoval removal{accountId};
        const auto result = signIn(context, lock, accountId, settings);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(*result, QStringLiteral("Authenticated successfully"));
        // The engine ends as soon as it has the code, and its answer to the browser races that end: on a
        // loaded machine the browser now and then sees the connection close instead of the page.
        const int pageStatus = browser.page().status;
        QVERIFY2(pageStatus == 200 || pageStatus == 0, qPrintable(QStringLiteral("page status %1").arg(pageStatus)));
        QVERIFY(browser.opened().toString().startsWith(QStringLiteral("http://127.0.0.1:53682/auth?state=")));
        // A successful sign-in leaves the marker value "connected" for the account.
        QCOMPARE(markerValue(accountId), QStringLiteral("connected"));
        QVERIFY(!portIsHeld());
        QVERIFY(!auth::oauth2::AuthFlowGuard::process().isTaken());

        // The engine exchanged the code under its own registration, without PKCE.
        QCOMPARE(provider.tokenRequests().size(), 1);
        // The remote's section, read back through the engine itself, shows what the engine will
        // actually use for this account.
        const QJsonObject section = engineSection(config, accountId);
        QCOMPARE(section.value("type").toString(), backend);
        QVERIFY2(!section.contains("client_id") && !section.contains("client_secret"),
                 QJsonDocument(section).toJson().constData());
        // The token is stored in the section as JSON text, so it is parsed a second time.
        const QJsonObject token = QJsonDocument::fromJson(section.value("token").toString().toUtf8()).object();
        QCOMPARE(token.value("access_token").toString(), FakeOAuthProvider::accessToken);
        QCOMPARE(token.value("refresh_token").toString(), FakeOAuthProvider::refreshToken);
        // The provider was asked who signed in, with the engine's access token.
        QCOMPARE(commands::accountRecordsOf(*appSettings).identityOf(accountId).value(),
                 (std::optional<vfs::rclone::AccountIdentity>(
                     {FakeOAuthProvider::accountStableId, FakeOAuthProvider::accountName})));
        // Only OneDrive remotes get drive_id and drive_type, filled from the drive that
        // FakeOAuthProvider reports for the engine's token.
        if (backend == QLatin1String("onedrive")) {
            QCOMPARE(section.value("drive_id").toString(), FakeOAuthProvider::driveId);
            QCOMPARE(section.value("drive_type").toString(), QStringLiteral("personal"));
        }
        // The account is unmounted through the lock before the fixture removes its files.
        lock.lock()->unmount(accountId);
        fixture.cleanUp();
    }

    // pCloud names the account's API host on the redirect, which only the blob form keeps: the engine
    // exchanges the code there over TLS (trusting the test's CA through SSL_CERT_FILE), and the
    // remote's hostname is that host.
    void pcloudGetsTheHostOfItsRedirect() {
        QTemporaryDir dir(testRoot() + QStringLiteral("/case-XXXXXX"));
        // Runs openssl in the temporary directory and counts only a run that ends within the
        // program run limit with exit code 0.
        const auto openssl = [&](const QStringList& arguments) {
            QProcess tool;
            tool.setWorkingDirectory(dir.path());
            tool.start(QStringLiteral("openssl"), arguments);
            return tool.waitForFinished(msecs(kProgramRunLimit)) && tool.exitCode() == 0;
        };
        QVERIFY(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
                         "-days", "2", "-subj", "/CN=Halvora Test CA"}));
        QVERIFY(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "host.key", "-out", "host.csr", "-subj",
                         "/CN=127.0.0.1"}));
        writeFile(dir.filePath(QStringLiteral("host.ext")), "subjectAltName=IP:127.0.0.1\n");
        QVERIFY(openssl({"x509", "-req", "-in", "host.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                         "-out", "host.pem", "-days", "2", "-extfile", "host.ext"}));

        QProcess provider;
        provider.start(QStringLiteral("python3"),
                       {testDataPath(QStringLiteral("pcloud_tls_provider.py")),
                        dir.filePath(QStringLiteral("host.pem")), dir.filePath(QStringLiteral("host.key"))});
        // Kills the provider script on every exit from the test, including a failed check.
        const auto endProvider = qScopeGuard([&] {
            provider.kill();
            provider.waitForFinished(10000);
        });
        const QDeadlineTimer listening(20s);
        // Waits up to 20 seconds for the script's first line and stops early if it exits; when no
        // line came, its standard error becomes the failure message.
        while (!provider.canReadLine() && provider.state() != QProcess::NotRunning && !listening.hasExpired())
            provider.waitForReadyRead(100);
        QVERIFY2(provider.canReadLine(), provider.readAllStandardError().constData());
        // The first line reads PORTS followed by two ports: the first serves plain HTTP for the
        // auth and token URLs, and the second is the TLS host that the redirect names.
        const QStringList ports = QString::fromLatin1(provider.readLine()).trimmed().split(u' ');
        QCOMPARE(ports.value(0), QStringLiteral("PORTS"));
        const QString plain = QStringLiteral("http://127.0.0.1:") + ports.value(1);

        DriveFixture fixture(dir.filePath(QStringLiteral("drives")));
        auto manager = fixture.manager();
        const QString config = manager->configPath();
        DriverLock lock(std::move(manager));
        PlainBrowser browser(2);
        StandInApp app(browser.opener());
        const CommandContext context{std::make_shared<AppSettings>(), &app, &lock};
        SignInSettings settings;
        settings.catalogue.providers["pcloud"].registration = {};
        settings.engine.environment = {QStringLiteral("SSL_CERT_FILE=") + dir.filePath(QStringLiteral("ca.pem")),
                                       QStringLiteral("RCLONE_PCLOUD_AUTH_URL=") + plain + QStringLiteral("/auth"),
                                       QStringLiteral("RCLONE_PCLOUD_TOKEN_URL=") + plain +
                                           QStringLiteral("/oauth2_token")};
        settings.engine.signInWait = 60s;
        const QString accountId = QStringLiteral("pcloud-eu-1700000000000");
        const MarkerRemoval removal{accountId};
        const auto result = signIn(context, lock, accountId, settings);
        QVERIFY2(result, qPrintable(result.error()));
        const QJsonObject section = engineSection(config, accountId);
        QCOMPARE(section.value("type").toString(), QStringLiteral("pcloud"));
        // The remote's hostname is the TLS port taken from the redirect, not the plain port the
        // auth URL used, which shows the blob form kept the host.
        QCOMPARE(section.value("hostname").toString(), QStringLiteral("127.0.0.1:") + ports.value(2));
        QVERIFY(!section.contains("client_id"));
        const QJsonObject token = QJsonDocument::fromJson(section.value("token").toString().toUtf8()).object();
        QCOMPARE(token.value("access_token").toString(), QStringLiteral("pcloud-access"));
        QVERIFY(!portIsHeld());
        fixture.cleanUp();
    }

    // An engine older than 1.60 is not asked to sign in.
    void tooOldEngineIsRefused() {
        QTemporaryDir dir(testRoot() + QStringLiteral("/case-XXXXXX"));
        DriveFixture fixture(dir.path());
        const QString runs = dir.filePath(QStringLiteral("runs"));
        // The engine script answers version with v1.59.2 and exits; for every other command it
        // logs the first argument and then hands the call to the real engine.
        DriverLock lock(
            fixture.manager(fixture.settings(), "if [ \"$1\" = version ]; then echo 'rclone v1.59.2'; exit 0; fi\n"
                                                "echo \"$1\" >> '" +
                                                    runs.toUtf8() + "'\nexec /usr/bin/rclone \"$@\"\n"));
        SignInSettings settings;
        settings.catalogue.providers["dropbox"].registration = {};
        const auto attempt = startAuthHere(lock, QStringLiteral("dropbox-1"), settings);
        QCOMPARE(attempt.result.error(),
                 QStringLiteral("The installed rclone (v1.59.2) is too old: Halvora needs 1.60 or newer."));
        QVERIFY(!attempt.browserOpened);
        // Only help reached the log, so startAuth stopped after the version check and never ran
        // authorize.
        QCOMPARE(QString::fromUtf8(readFile(runs)), QStringLiteral("help\n"));
    }

    // A registration without secret is refused for OneDrive before anything starts.
    void oneDriveRegistrationNeedsASecret() {
        QTemporaryDir dir(testRoot() + QStringLiteral("/case-XXXXXX"));
        DriveFixture fixture(dir.path());
        DriverLock lock(fixture.manager());
        SignInSettings settings;
        // A client id with an empty secret.
        settings.catalogue.providers["onedrive"].registration = {QStringLiteral("00000000-0000-0000-0000-000000000000"),
                                                                 QString()};
        const auto attempt = startAuthHere(lock, QStringLiteral("onedrive-1"), settings);
        QCOMPARE(attempt.result.error(), QStringLiteral("This build's OneDrive registration has no client secret; "
                                                        "rclone cannot refresh its tokens."));
        QVERIFY(!attempt.browserOpened);
        // The refusal comes before the guard is taken, or the guard is released again, so nothing
        // is left held.
        QVERIFY(!auth::oauth2::AuthFlowGuard::process().isTaken());
    }
};

HALVORA_TEST_MAIN(EngineSignInTest)
#include "test_engine_sign_in.moc"
