/*
 * Exercises handOffTokens, the step that turns a provider's access and refresh tokens into an
 * engine remote. It marks the account in the secure store, writes a config section with the client
 * credentials and a compact JSON token, asks OneDrive's drive endpoint for a drive id, and records
 * who signed in. Each case runs against a fresh fixture folder, one FakeHttpServer that answers
 * both Graph and the providers' account APIs, and the real engine. The engine then reads the
 * written file, refreshes with its credentials, or refuses it. handOff wires these together and
 * remembers each account so that cleanup can remove its marker from the real store.
 */
#include <filesystem>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "AccountIds.h"
#include "DriveFixture.h"
#include "FakeHttpServer.h"
#include "MarkerValue.h"
#include "RealEngine.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestResults.h"
#include "auth/oauth2/TokenHandOff.h"
#include "commands/AccountRecords.h"
#include "vfs/rclone/AccountIdentities.h"

using namespace halvora;
using auth::oauth2::CatalogueSettings;
using auth::oauth2::ConnectionMarker;
using auth::oauth2::GraphSettings;
using auth::oauth2::HandOffServices;
using auth::oauth2::OneDriveDrive;
using auth::oauth2::SecureStoreSettings;
using auth::oauth2::TokenPair;
using vfs::rclone::AccountIdentity;
using test::EngineRun;
using test::failureOf;
using test::FakeHttpServer;
using test::FakeResponse;
using test::freshAccountId;
using test::markerValue;
using test::runEngine;

namespace {

// The one message for every way the drive lookup can fail, from an error object to a hang;
// onedriveWithoutDriveFails compares it exactly.
const QString kNoDrive = QStringLiteral("Could not find your OneDrive drive. Please try connecting again.");

// Dereferences the entry without a check, so only ids of catalogued providers may be passed.
auth::oauth2::ProviderEntry entryFor(const QString& accountId, const CatalogueSettings& settings = {}) {
    return *auth::oauth2::lookupProvider(accountId, settings).entry;
}

// Uses default store settings and ignores both an open failure and the result of remove, so
// cleanup cannot fail a case.
void removeMarker(const QString& accountId) {
    if (const auto marker = ConnectionMarker::open(accountId, SecureStoreSettings()))
        marker->remove();
}

// Options that make a failing engine give up at once instead of retrying for minutes.
const QStringList kQuickFailure{
    QStringLiteral("--retries"),    QStringLiteral("1"),  QStringLiteral("--low-level-retries"), QStringLiteral("1"),
    QStringLiteral("--contimeout"), QStringLiteral("5s"), QStringLiteral("--timeout"),           QStringLiteral("5s")};

} // namespace

// The slots fall into four groups: the pure formatting helpers, the hand-off's effect on the store
// and the config, OneDrive's drive lookup, and the identity lookup. Every account a case connects
// ends up in m_accounts.
class TokenHandOffTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void sectionHoldsLinesInOrder_data();
    void sectionHoldsLinesInOrder();
    void tokenObjectIsCompactEscapedJson_data();
    void tokenObjectIsCompactEscapedJson();

    void handOffMarksAndWritesRemote();
    void handOffAgainReplacesSectionInPlace();
    void engineRefreshesWithSectionCredentials_data();
    void engineRefreshesWithSectionCredentials();
    void tokenWithoutRefreshTokenStaysUsable();

    void onedriveGetsDriveFromGraph();
    void onedriveWithoutDriveFails_data();
    void onedriveWithoutDriveFails();
    void failedWriteRemovesOnlyNewMarker();

    void providerSaysWhoSignedIn_data();
    void providerSaysWhoSignedIn();
    void signInCountsWithoutAnAnswer_data();
    void signInCountsWithoutAnAnswer();

private:
    std::unique_ptr<vfs::rclone::DriverLock> makeDriver();
    std::expected<void, QString> handOff(const QString& accountId, const TokenPair& tokens,
                                         const CatalogueSettings& catalogue = {});
    // Built from the fixture's roaming folder rather than asked of the lock. Reading and writing
    // it therefore also checks that sections land at this fixed place.
    QString configPath() const { return m_fixture->roamingDir() + QStringLiteral("/com.halvora.skyferry/rclone.conf"); }
    QString config() const { return QString::fromUtf8(test::readFile(configPath())); }
    // Where the product keeps who signed in: the drives' records.
    commands::AccountRecords records() const {
        return commands::AccountRecords(m_dir->path() + QStringLiteral("/accounts"));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::DriveFixture> m_fixture;
    std::unique_ptr<vfs::rclone::DriverLock> m_driver;
    std::unique_ptr<FakeHttpServer> m_graph;
    GraphSettings m_graphSettings;
    // Accounts whose markers may sit in the real secure store, which outlives the case folder;
    // cleanup removes them.
    QStringList m_accounts;
};

// A zero port fails the case before its URL goes into m_graphSettings.
void TokenHandOffTest::init() {
    m_dir = std::make_unique<QTemporaryDir>(test::testRoot() + QStringLiteral("/case-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_fixture = std::make_unique<test::DriveFixture>(m_dir->path());
    m_driver = makeDriver();
    m_graph = std::make_unique<FakeHttpServer>();
    QVERIFY(m_graph->port() != 0);
    m_graphSettings.baseUrl = QUrl(m_graph->baseUrl());
    // Thirty seconds by default. onedriveWithoutDriveFails shortens it to 500 ms for its hanging
    // row, and the next init sets it back.
    m_graphSettings.timeout = std::chrono::seconds(30);
}

// Markers live in the secure store, not in the folder, so they need explicit removal. Everything
// else is torn down in reverse order of creation.
void TokenHandOffTest::cleanup() {
    for (const QString& account : std::as_const(m_accounts))
        removeMarker(account);
    m_accounts.clear();
    m_graph.reset();
    m_driver.reset();
    m_fixture.reset();
    m_dir.reset();
}

std::unique_ptr<vfs::rclone::DriverLock> TokenHandOffTest::makeDriver() {
    return std::make_unique<vfs::rclone::DriverLock>(m_fixture->manager());
}

std::expected<void, QString> TokenHandOffTest::handOff(const QString& accountId, const TokenPair& tokens,
                                                       const CatalogueSettings& catalogue) {
    // The account is recorded before the hand-off runs, so a failed hand-off also has any marker
    // it left removed.
    m_accounts << accountId;
    vfs::rclone::DriverAccess access(*m_driver, std::nullopt);
    const SecureStoreSettings markers;
    // Who signed in is asked of the stand-in service, which answers 404 where a test sets nothing.
    CatalogueSettings asked = catalogue;
    // Each provider entry in the settings gets its account API pointed at the one fake server, so
    // identity requests show up in m_graph->requests().
    for (auth::oauth2::ProviderHosts& hosts : asked.providers)
        hosts.accountApiBase = QUrl(m_graph->baseUrl());
    // A short wait keeps the hanging identity row near half a second. As
    // signInCountsWithoutAnAnswer shows, a missing answer does not fail the hand-off.
    asked.accountLookupWait = std::chrono::milliseconds(500);
    return auth::oauth2::handOffTokens(
        accountId, entryFor(accountId, asked), tokens,
        HandOffServices{access, markers, m_graphSettings,
                        [records = records()](const QString& account, const std::optional<AccountIdentity>& identity) {
                            return records.keepIdentity(account, identity);
                        }});
}

// The expected sections list type, client_id, client_secret and token in that order. OneDrive then
// adds drive_id and drive_type, and pCloud Europe adds a hostname line, which the US row lacks.
// The token carries the 1970 expiry that tokenObject gives whenever a refresh token is present.
void TokenHandOffTest::sectionHoldsLinesInOrder_data() {
    QTest::addColumn<QString>("accountId");
    QTest::addColumn<bool>("withDrive");
    QTest::addColumn<QString>("expected");

    CatalogueSettings settings;
    settings.providers["gdrive"].registration = {QStringLiteral("gid"), QStringLiteral("gsecret")};
    settings.providers["onedrive"].registration = {QStringLiteral("oid"), QStringLiteral("osecret")};
    settings.providers["pcloud"].registration = {QStringLiteral("pid"), QStringLiteral("psecret")};
    const QString token =
        R"({"access_token":"at","refresh_token":"rt","token_type":"Bearer","expiry":"1970-01-01T00:00:00Z"})";

    QTest::newRow("gdrive") << "gdrive-7" << false
                            << "[gdrive-7]\ntype = drive\nclient_id = gid\nclient_secret = gsecret\ntoken = " + token +
                                   "\n";
    QTest::newRow("onedrive with its drive")
        << "onedrive-7" << true
        << "[onedrive-7]\ntype = onedrive\nclient_id = oid\nclient_secret = osecret\ntoken = " + token +
               "\ndrive_id = b!abc\ndrive_type = personal\n";
    QTest::newRow("pcloud europe") << "pcloud-eu-1700000000000" << false
                                   << "[pcloud-eu-1700000000000]\ntype = pcloud\nclient_id = pid\nclient_secret = "
                                      "psecret\ntoken = " +
                                          token + "\nhostname = eapi.pcloud.com\n";
    QTest::newRow("pcloud default region")
        << "pcloud-us-1700000000000" << false
        << "[pcloud-us-1700000000000]\ntype = pcloud\nclient_id = pid\nclient_secret = psecret\ntoken = " + token +
               "\n";
}

void TokenHandOffTest::sectionHoldsLinesInOrder() {
    QFETCH(QString, accountId);
    QFETCH(bool, withDrive);
    QFETCH(QString, expected);

    CatalogueSettings settings;
    settings.providers["gdrive"].registration = {QStringLiteral("gid"), QStringLiteral("gsecret")};
    settings.providers["onedrive"].registration = {QStringLiteral("oid"), QStringLiteral("osecret")};
    settings.providers["pcloud"].registration = {QStringLiteral("pid"), QStringLiteral("psecret")};
    const auto drive =
        withDrive ? std::optional(OneDriveDrive{QStringLiteral("b!abc"), QStringLiteral("personal")}) : std::nullopt;
    // remoteSection returns an optional; value_or turns a refused section into an empty string,
    // which never equals an expected row.
    QCOMPARE(auth::oauth2::remoteSection(accountId, entryFor(accountId, settings),
                                   auth::oauth2::tokenObject({QStringLiteral("at"), QStringLiteral("rt")}), drive)
                 .value_or(QString()),
             expected);
}

// The expiry depends only on whether a refresh token is present. It is 1970 with one, a time
// already past, and year 1 without one.
void TokenHandOffTest::tokenObjectIsCompactEscapedJson_data() {
    QTest::addColumn<QString>("access");
    QTest::addColumn<QString>("refresh");
    QTest::addColumn<QString>("expiry");

    QTest::newRow("plain") << "ya29.a0AfH6"
                           << "1//0g-refresh"
                           << "1970-01-01T00:00:00Z";
    // These rows check escaping: quotes, backslashes, line breaks and control characters must
    // parse back intact, while no raw line break may end up in the one config line.
    QTest::newRow("quote and backslash") << "a\"b\\c"
                                         << "r\\\""
                                         << "1970-01-01T00:00:00Z";
    QTest::newRow("line break and control") << QStringLiteral("a\nb\u0001") << "r\r"
                                            << "1970-01-01T00:00:00Z";
    QTest::newRow("non-ascii") << "zugang-ä-✓"
                               << "r"
                               << "1970-01-01T00:00:00Z";
    // Without a refresh token the zero time: the engine refuses an expired token it cannot refresh.
    QTest::newRow("no refresh token") << "access-only"
                                      << ""
                                      << "0001-01-01T00:00:00Z";
}

// Compact means no line break and no space after a colon or comma, because the whole object must
// sit on a single "token = " line.
void TokenHandOffTest::tokenObjectIsCompactEscapedJson() {
    QFETCH(QString, access);
    QFETCH(QString, refresh);
    QFETCH(QString, expiry);

    const QString object = auth::oauth2::tokenObject({access, refresh});
    QVERIFY2(!object.contains(QLatin1Char('\n')) && !object.contains(QLatin1Char('\r')), qPrintable(object));
    QVERIFY(!object.contains(QStringLiteral("\": ")) && !object.contains(QStringLiteral(", \"")));
    QJsonParseError error;
    const QJsonObject parsed = QJsonDocument::fromJson(object.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // Exactly four members, so no expires_in or any other field is added.
    QCOMPARE(parsed.size(), 4);
    QCOMPARE(parsed.value("access_token").toString(), access);
    QCOMPARE(parsed.value("refresh_token").toString(), refresh);
    QCOMPARE(parsed.value("token_type").toString(), QStringLiteral("Bearer"));
    QCOMPARE(parsed.value("expiry").toString(), expiry);
    // The members stand in this order.
    QVERIFY(object.startsWith(QStringLiteral("{\"access_token\":\"")));
    // Together with the start and end checks, this ordering of refresh_token before token_type
    // fixes the place of all four members.
    QVERIFY(object.indexOf(QStringLiteral("\"refresh_token\":")) < object.indexOf(QStringLiteral("\"token_type\":")));
    QVERIFY(
        object.endsWith(QStringLiteral(",\"token_type\":\"Bearer\",\"expiry\":\"") + expiry + QStringLiteral("\"}")));
}

// The config must equal the section alone: a first hand-off into a missing file creates it with
// nothing before or after the section.
void TokenHandOffTest::handOffMarksAndWritesRemote() {
    const QString account = freshAccountId(QStringLiteral("gdrive"));
    QVERIFY(!markerValue(account));

    const auto done = handOff(account, {QStringLiteral("access-1"), QStringLiteral("refresh-1")});
    QVERIFY2(done, failureOf(done));
    QCOMPARE(markerValue(account), std::optional<QString>(QStringLiteral("connected")));
    QCOMPARE(config(), auth::oauth2::remoteSection(
                           account, entryFor(account),
                           auth::oauth2::tokenObject({QStringLiteral("access-1"), QStringLiteral("refresh-1")}), std::nullopt)
                           .value_or(QString()));

    // The engine reads the remote.
    const EngineRun remotes = runEngine({QStringLiteral("listremotes"), QStringLiteral("--config"), configPath()});
    // listremotes prints one "name:" line per remote, so a single line for the account proves the
    // engine parsed the section.
    QCOMPARE(remotes.exitCode, 0);
    QCOMPARE(remotes.standardOutput, account + QStringLiteral(":\n"));
    const EngineRun shown = runEngine(
        {QStringLiteral("config"), QStringLiteral("show"), account, QStringLiteral("--config"), configPath()});
    QCOMPARE(shown.exitCode, 0);
    QVERIFY2(shown.standardOutput.contains(QStringLiteral("type = drive\n")), qPrintable(shown.standardOutput));
    QVERIFY(shown.standardOutput.contains(QStringLiteral("\"refresh_token\":\"refresh-1\"")));
}

// The file holds [first], then the dropbox section, then [other], appended after the first
// hand-off. The second hand-off must rewrite only the middle section and keep its neighbours in
// place and in order.
void TokenHandOffTest::handOffAgainReplacesSectionInPlace() {
    const QString account = freshAccountId(QStringLiteral("dropbox"));
    const QString other = QStringLiteral("[other]\ntype = local\n");
    test::writeFile(configPath(), "[first]\ntype = local\n");
    QVERIFY(handOff(account, {QStringLiteral("old-access"), QStringLiteral("old-refresh")}));
    test::writeFile(configPath(), test::readFile(configPath()) + other.toUtf8());

    const TokenPair newer{QStringLiteral("new-access"), QStringLiteral("new-refresh")};
    const auto done = handOff(account, newer);
    QVERIFY2(done, failureOf(done));
    // The line feed before the next section stays: one empty line follows the replaced section.
    QCOMPARE(config(), QStringLiteral("[first]\ntype = local\n") +
                           auth::oauth2::remoteSection(account, entryFor(account), auth::oauth2::tokenObject(newer), std::nullopt)
                               .value_or(QString()) +
                           QLatin1Char('\n') + other);
    QCOMPARE(markerValue(account), std::optional<QString>(QStringLiteral("connected")));
}

// Each row pairs an account prefix with the engine option that moves that backend's token endpoint
// to the fake provider. pcloud is checked separately, in tokenWithoutRefreshTokenStaysUsable.
void TokenHandOffTest::engineRefreshesWithSectionCredentials_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("tokenUrlOption");

    QTest::newRow("gdrive") << "gdrive"
                            << "--drive-token-url";
    QTest::newRow("onedrive") << "onedrive"
                              << "--onedrive-token-url";
    QTest::newRow("dropbox") << "dropbox"
                             << "--dropbox-token-url";
    QTest::newRow("yandex") << "yandex"
                            << "--yandex-token-url";
}

void TokenHandOffTest::engineRefreshesWithSectionCredentials() {
    QFETCH(QString, prefix);
    QFETCH(QString, tokenUrlOption);

    FakeHttpServer provider;
    provider.answer("/token", {200, "application/json",
                               R"({"access_token":"fresh","token_type":"Bearer","expires_in":3600,)"
                               R"("refresh_token":"refresh-2"})",
                               false});
    // Only the onedrive row uses this answer, since its hand-off fails with kNoDrive if there is
    // no drive.
    m_graph->answer("/v1.0/me/drive", {200, "application/json", R"({"id":"b!drive","driveType":"personal"})", false});
    CatalogueSettings catalogue;
    // A secret with a slash, ampersand, plus and equals sign shows that the value survives form or
    // percent encoding on its way to the provider.
    const auth::oauth2::ClientCredentials credentials{QStringLiteral("client-of-") + prefix, QStringLiteral("secret/&+=")};
    // All four providers share one registration, so whichever row runs, the expected id is
    // "client-of-" followed by its prefix.
    for (const char* id : {"gdrive", "onedrive", "dropbox", "yandex"})
        catalogue.providers[id].registration = credentials;

    const QString account = freshAccountId(prefix);
    const auto done = handOff(account, {QStringLiteral("expired-access"), QStringLiteral("refresh-1")}, catalogue);
    QVERIFY2(done, failureOf(done));

    // The token lies in the past, so the engine refreshes before its first request.
    QStringList arguments{QStringLiteral("lsd"),
                          account + QLatin1Char(':'),
                          QStringLiteral("--config"),
                          configPath(),
                          tokenUrlOption,
                          provider.baseUrl() + QStringLiteral("/token")};
    const EngineRun run = runEngine(arguments + kQuickFailure);
    // Only whether a request arrived matters here; the engine's exit status is ignored, and its
    // stderr is printed if none arrived.
    QVERIFY2(!provider.requests().isEmpty(), qPrintable(run.standardError));
    const test::ReceivedRequest request = provider.requests().first();
    QCOMPARE(request.method, QByteArray("POST"));
    const auto fields = test::formFields(request.body);
    QCOMPARE(fields.value("grant_type"), QStringLiteral("refresh_token"));
    QCOMPARE(fields.value("refresh_token"), QStringLiteral("refresh-1"));
    // The client may go in the form or in Basic authorization; either way it is the section's.
    QString clientId = fields.value("client_id");
    QString clientSecret = fields.value("client_secret");
    if (!fields.contains("client_id")) {
        // The header value is "Basic " followed by base64, hence mid(6). The decoded "id:secret"
        // is split at every colon and only the first two pieces are used, which is enough because
        // neither value here contains a colon.
        const QByteArray basic = QByteArray::fromBase64(request.headers.value("authorization").mid(6));
        const QList<QByteArray> pair = basic.split(':');
        clientId = QUrl::fromPercentEncoding(pair.value(0));
        clientSecret = QUrl::fromPercentEncoding(pair.value(1));
    }
    QCOMPARE(clientId, credentials.id);
    // Every registration, OneDrive's too, has a secret: with an empty one this engine version would
    // send a secret of its own next to the id.
    QCOMPARE(clientSecret, credentials.secret);
}

void TokenHandOffTest::tokenWithoutRefreshTokenStaysUsable() {
    // pCloud sends no refresh token. Its tokens do not expire, and the engine must not take them
    // for expired ones it cannot refresh.
    const QString account = freshAccountId(QStringLiteral("pcloud-eu"));
    const auto done = handOff(account, {QStringLiteral("pcloud-access"), QString()});
    QVERIFY2(done, failureOf(done));
    // The year-1 expiry is what keeps the engine from calling the token expired. The second half
    // of the case shows the same token with the 1970 expiry being refused.
    QVERIFY(config().contains(QStringLiteral("\"expiry\":\"0001-01-01T00:00:00Z\"")));

    FakeHttpServer provider;
    const QStringList options{QStringLiteral("--config"), configPath(), QStringLiteral("--pcloud-token-url"),
                              provider.baseUrl() + QStringLiteral("/oauth2_token")};
    const EngineRun used =
        runEngine(QStringList{QStringLiteral("lsd"), account + QLatin1Char(':')} + options + kQuickFailure);
    QVERIFY2(!used.standardError.contains(QStringLiteral("no refresh token")), qPrintable(used.standardError));
    // It went for the European API host of the section, which cannot be reached from here.
    QVERIFY2(used.standardError.contains(QStringLiteral("eapi.pcloud.com")), qPrintable(used.standardError));
    // The fake token endpoint must see no request: a token with the year-1 expiry is used as it
    // is, never refreshed.
    QVERIFY(provider.requests().isEmpty());

    // The same token with the past expiry is refused before any connection.
    const QString refused = freshAccountId(QStringLiteral("pcloud"));
    // writeRemoteSection puts a hand-made section straight into the config, bypassing
    // handOffTokens, so that the expiry can be pinned at 1970 with an empty refresh token. No
    // marker is set for this account.
    QVERIFY(m_driver->lock()->writeRemoteSection(
        refused, QLatin1Char('[') + refused +
                     QStringLiteral("]\ntype = pcloud\nclient_id = x\nclient_secret = y\ntoken = "
                                    R"({"access_token":"a","refresh_token":"","token_type":"Bearer",)"
                                    R"("expiry":"1970-01-01T00:00:00Z"})"
                                    "\n")));
    const EngineRun expired =
        runEngine(QStringList{QStringLiteral("lsd"), refused + QLatin1Char(':')} + options + kQuickFailure);
    QVERIFY2(expired.standardError.contains(QStringLiteral("token expired and there's no refresh token")),
             qPrintable(expired.standardError));
}

// drive_id and drive_type end the section, copied as given in the Graph answer, including the
// business type. Other members such as owner do not appear in the config.
void TokenHandOffTest::onedriveGetsDriveFromGraph() {
    m_graph->answer("/v1.0/me/drive",
                    {200, "application/json",
                     R"({"id":"b!Xy-12_3","driveType":"business","owner":{"user":{"displayName":"A"}}})", false});
    const QString account = freshAccountId(QStringLiteral("onedrive"));
    CatalogueSettings catalogue;
    catalogue.providers["onedrive"].registration = {QStringLiteral("onedrive-id"), QStringLiteral("onedrive-secret")};
    const auto done = handOff(account, {QStringLiteral("graph-access"), QStringLiteral("graph-refresh")}, catalogue);
    QVERIFY2(done, failureOf(done));
    QVERIFY2(config().endsWith(QStringLiteral("\ndrive_id = b!Xy-12_3\ndrive_type = business\n")),
             qPrintable(config()));
    QVERIFY(config().contains(QStringLiteral("\nclient_secret = onedrive-secret\ntoken = ")));
    // Exactly one request, even though this server also answers the account lookup. It is a GET
    // carrying the new access token as a bearer token.
    QCOMPARE(m_graph->requests().size(), 1);
    QCOMPARE(m_graph->requests().first().method, QByteArray("GET"));
    QCOMPARE(m_graph->requests().first().headers.value("authorization"), QByteArray("Bearer graph-access"));

    // The engine takes the remote as it is.
    const EngineRun shown = runEngine(
        {QStringLiteral("config"), QStringLiteral("show"), account, QStringLiteral("--config"), configPath()});
    QVERIFY2(shown.standardOutput.contains(QStringLiteral("drive_type = business")), qPrintable(shown.standardOutput));
}

// Every row must end in kNoDrive. The rows are: an error status, a body that is not JSON or is an
// array, an id that is not a string, a missing drive type, an id containing a line break that
// could not stay on its one config line, and a server that holds the request past the time-out.
void TokenHandOffTest::onedriveWithoutDriveFails_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("hang");

    QTest::newRow("error object") << 401
                                  << QByteArray(R"({"error":{"code":"InvalidAuthenticationToken","message":"no"}})")
                                  << false;
    QTest::newRow("not json") << 200 << QByteArray("<html>gateway</html>") << false;
    QTest::newRow("id not a string") << 200 << QByteArray(R"({"id":12,"driveType":"personal"})") << false;
    QTest::newRow("drive type missing") << 200 << QByteArray(R"({"id":"b!abc"})") << false;
    QTest::newRow("json array") << 200 << QByteArray(R"([{"id":"b!abc","driveType":"personal"}])") << false;
    QTest::newRow("id with a line break")
        << 200 << QByteArray(R"({"id":"b!abc\n[evil]\ntype = local","driveType":"p"})") << false;
    QTest::newRow("no answer in time") << 200 << QByteArray() << true;
}

void TokenHandOffTest::onedriveWithoutDriveFails() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, hang);

    m_graph->answer("/v1.0/me/drive", {status, "application/json", body, hang});
    // 500 ms, so the hanging row fails quickly.
    m_graphSettings.timeout = std::chrono::milliseconds(500);
    const QString account = freshAccountId(QStringLiteral("onedrive"));
    const auto done = handOff(account, {QStringLiteral("access"), QStringLiteral("refresh")});
    QVERIFY(!done);
    QCOMPARE(done.error(), kNoDrive);
    // After the failure, neither a config file nor a marker for the account exists.
    QVERIFY(!QFileInfo::exists(configPath()));
    QVERIFY(!markerValue(account));
}

void TokenHandOffTest::failedWriteRemovesOnlyNewMarker() {
    // A folder where the configuration file should be: the section cannot be written.
    QVERIFY(QDir().mkpath(configPath()));
    const QString fresh = freshAccountId(QStringLiteral("yandex"));
    const auto failed = handOff(fresh, {QStringLiteral("a"), QStringLiteral("r")});
    QVERIFY(!failed);
    QVERIFY2(failed.error().contains(QStringLiteral("(os error ")), qPrintable(failed.error()));
    // The marker the hand-off set for this new account is taken away again when the write fails.
    QVERIFY(!markerValue(fresh));

    // An account connected earlier keeps its marker: its remote from then may well be intact.
    const QString earlier = freshAccountId(QStringLiteral("gdrive"));
    m_accounts << earlier;
    // Marked by hand beforehand, so the hand-off finds a marker already present and must leave it
    // in place when its write fails.
    QVERIFY(ConnectionMarker::open(earlier, SecureStoreSettings())->set(QStringLiteral("connected")));
    QVERIFY(!handOff(earlier, {QStringLiteral("a"), QStringLiteral("r")}));
    QCOMPARE(markerValue(earlier), std::optional<QString>(QStringLiteral("connected")));
}

// Each provider is asked in its own way and answers in its own shape; what is kept is its stable id
// and the name the user knows, in a file of the owner's only beside the engine's configuration.
void TokenHandOffTest::providerSaysWhoSignedIn_data() {
    // The rows differ in path, method and header scheme. Dropbox is asked by POST with an empty
    // body, and Yandex with "OAuth" rather than "Bearer". Google's target carries a fields query,
    // while its answer is registered under the path alone.
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("target"); // as sent, with the query
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("authorization");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("id");
    // The id is the answer's stable user id, kept as a string even where pCloud sends a number.
    // The name is the e-mail where the answer has one, otherwise OneDrive's display name or
    // Yandex's login.
    QTest::addColumn<QString>("name");

    QTest::newRow("Google Drive") << "gdrive" << QByteArray("/drive/v3/about")
                                  << QByteArray("/drive/v3/about?fields=user") << QByteArray("GET")
                                  << QByteArray("Bearer access-1")
                                  << QByteArray(R"({"user":{"kind":"drive#user","displayName":"Alice",)"
                                                R"("emailAddress":"alice@example.com","permissionId":"0123"}})")
                                  << "0123"
                                  << "alice@example.com";
    QTest::newRow("OneDrive") << "onedrive" << QByteArray("/v1.0/me/drive") << QByteArray("/v1.0/me/drive")
                              << QByteArray("GET") << QByteArray("Bearer access-1")
                              << QByteArray(R"({"id":"b!1","driveType":"personal",)"
                                            R"("owner":{"user":{"displayName":"Alice Liddell","id":"4a5b6c"}}})")
                              << "4a5b6c"
                              << "Alice Liddell";
    QTest::newRow("Dropbox") << "dropbox" << QByteArray("/2/users/get_current_account")
                             << QByteArray("/2/users/get_current_account") << QByteArray("POST")
                             << QByteArray("Bearer access-1")
                             << QByteArray(R"({"account_id":"dbid:AAH4f99","email":"alice@example.com",)"
                                           R"("name":{"display_name":"Alice"}})")
                             << "dbid:AAH4f99"
                             << "alice@example.com";
    QTest::newRow("pCloud") << "pcloud" << QByteArray("/userinfo") << QByteArray("/userinfo") << QByteArray("GET")
                            << QByteArray("Bearer access-1")
                            << QByteArray(R"({"result":0,"userid":18446744,"email":"alice@example.com"})") << "18446744"
                            << "alice@example.com";
    QTest::newRow("Yandex Disk") << "yandex" << QByteArray("/v1/disk") << QByteArray("/v1/disk") << QByteArray("GET")
                                 << QByteArray("OAuth access-1")
                                 << QByteArray(R"({"total_space":1,"user":{"login":"alice","uid":"1130000001"}})")
                                 << "1130000001"
                                 << "alice";
}

void TokenHandOffTest::providerSaysWhoSignedIn() {
    QFETCH(QString, provider);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, authorization);
    QFETCH(QByteArray, answer);
    QFETCH(QString, id);
    QFETCH(QString, name);

    m_graph->answer(path, {200, "application/json", answer, false});
    CatalogueSettings catalogue;
    catalogue.providers[provider].registration = {QStringLiteral("client"), QStringLiteral("secret")};
    const QString account = freshAccountId(provider);
    // A second account of the same provider is given an identity first, so the case also checks
    // that keeping one account's identity leaves another's untouched.
    const QString other = freshAccountId(provider);
    QVERIFY(records().keepIdentity(other, AccountIdentity{QStringLiteral("9"), QStringLiteral("someone@example.com")}));

    const auto done = handOff(account, {QStringLiteral("access-1"), QStringLiteral("refresh-1")}, catalogue);
    QVERIFY2(done, failureOf(done));
    QCOMPARE(markerValue(account), std::optional<QString>(QStringLiteral("connected")));
    QCOMPARE(m_graph->requests().size(), 1);
    const test::ReceivedRequest request = m_graph->requests().first();
    QCOMPARE(request.method, method);
    QCOMPARE(request.target, target);
    QCOMPARE(request.headers.value("authorization"), authorization);
    QVERIFY(request.body.isEmpty());

    // identityOf yields an expected holding an optional, and value() assumes the read succeeded.
    QCOMPARE(records().identityOf(account).value(), (std::optional<AccountIdentity>(AccountIdentity{id, name})));
    QCOMPARE(
        records().identityOf(other).value(),
        (std::optional<AccountIdentity>(AccountIdentity{QStringLiteral("9"), QStringLiteral("someone@example.com")})));
    // identities.json must be readable and writable by its owner only, with no group or other
    // bits.
    QCOMPARE(
        std::filesystem::status((records().folder() + QStringLiteral("/identities.json")).toStdString()).permissions(),
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The engine's own file holds nothing of it.
    QVERIFY(!config().contains(id));
}

// Without an answer the account is connected all the same and its name is not known: an identity kept
// from an earlier sign-in of the account is not this token's.
void TokenHandOffTest::signInCountsWithoutAnAnswer_data() {
    // The rows are a refusal, an error status whose body still holds the id field, a body that is
    // not JSON, an answer with an e-mail but no permissionId, and a hang. The 500 row shows that
    // the status counts before the body.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("hang");

    QTest::newRow("refused") << 401 << QByteArray(R"({"error":{"code":401,"message":"Invalid Credentials"}})") << false;
    QTest::newRow("error with the field") << 500 << QByteArray(R"({"user":{"permissionId":"0123"}})") << false;
    QTest::newRow("not json") << 200 << QByteArray("<html>busy</html>") << false;
    QTest::newRow("no stable id") << 200 << QByteArray(R"({"user":{"emailAddress":"alice@example.com"}})") << false;
    QTest::newRow("no answer in time") << 200 << QByteArray() << true;
}

void TokenHandOffTest::signInCountsWithoutAnAnswer() {
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    QFETCH(bool, hang);

    // Only Google's path is answered, and an identity for this very account is stored before the
    // hand-off.
    m_graph->answer("/drive/v3/about", {status, "application/json", answer, hang});
    const QString account = freshAccountId(QStringLiteral("gdrive"));
    QVERIFY(
        records().keepIdentity(account, AccountIdentity{QStringLiteral("0123"), QStringLiteral("alice@example.com")}));
    const auto done = handOff(account, {QStringLiteral("access-1"), QStringLiteral("refresh-1")});
    QVERIFY2(done, failureOf(done));
    QCOMPARE(markerValue(account), std::optional<QString>(QStringLiteral("connected")));
    QVERIFY(config().contains(QLatin1Char('[') + account + QLatin1Char(']')));
    // One request only, with no retry, even for the hanging row.
    QCOMPARE(m_graph->requests().size(), 1);
    // The identity stored beforehand is gone: the account now has no identity at all rather than
    // the earlier one.
    QCOMPARE(records().identityOf(account).value(), std::optional<AccountIdentity>());
}

HALVORA_TEST_MAIN(TokenHandOffTest)
#include "test_token_handoff.moc"
