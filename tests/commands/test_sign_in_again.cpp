// Signing an account in again: only its token changes, and its drive comes back when its engine had
// ended, with the real engine and a real FUSE mount.

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "DriveFixture.h"
#include "FakeHttpServer.h"
#include "TestFiles.h"
#include "commands/DriveRecord.h"
#include "commands/HealthCommands.h"
#include "platform/MountPoints.h"
#include "vfs/rclone/AccountIdentities.h"
#include "vfs/rclone/EngineConfig.h"
#include "vfs/rclone/MountArguments.h"

using namespace halvora;
using namespace halvora::commands;
using halvora::test::readFile;
using vfs::rclone::AccountIdentity;
using Found = std::optional<AccountIdentity>;

namespace {

// Settings whose providers are asked who signed in at a stand-in service.
std::shared_ptr<AppSettings> askingAt(const test::FakeHttpServer& service) {
    // Every provider's account API base is pointed at the given server. The lookup wait is also
    // set to half a second, which bounds how long a sign-in waits for the account's identity.
    auto settings = std::make_shared<AppSettings>();
    for (auth::oauth2::ProviderHosts& hosts : settings->catalogue.providers)
        hosts.accountApiBase = QUrl(service.baseUrl());
    settings->catalogue.accountLookupWait = std::chrono::milliseconds(500);
    return settings;
}

} // namespace

class TestSignInAgain : public QObject {
    Q_OBJECT

private slots:
    // Rows for replaceRemoteToken on section "a". The token line is rewritten in place as "token =
    // NEW" even when it was indented or had no spaces around "=". A missing token is added at the
    // end of the section, before its blank line. "access_token" is not taken for the key. Other
    // sections are never touched, and a missing section gives nullopt.
    void replacesOnlyTheToken_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<std::optional<QString>>("expected");
        const QString other = "[other]\ntype = drive\ntoken = {\"o\":1}\n";
        QTest::newRow("token line") << "[a]\ntype = drive\ntoken = {\"old\":1}\nx = y\n\n" + other
                                    << std::optional<QString>("[a]\ntype = drive\ntoken = NEW\nx = y\n\n" + other);
        QTest::newRow("spaces and last") << other + "\n[a]\ntype = drive\n  token={\"old\":1}"
                                         << std::optional<QString>(other + "\n[a]\ntype = drive\ntoken = NEW");
        QTest::newRow("no token yet") << "[a]\ntype = drive\n\n" + other
                                      << std::optional<QString>("[a]\ntype = drive\ntoken = NEW\n\n" + other);
        QTest::newRow("a key ending in token") << "[a]\naccess_token = z\n"
                                               << std::optional<QString>("[a]\naccess_token = z\ntoken = NEW\n");
        QTest::newRow("no section") << other << std::optional<QString>();
    }

    void replacesOnlyTheToken() {
        QFETCH(QString, content);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(vfs::rclone::replaceRemoteToken(content, "a", "NEW"), expected);
    }

    // One DriverLock is used across three sign-ins: the engine has ended, the engine is running,
    // and the sign-in is refused.
    void newTokenAndTheDriveBack() {
        QTemporaryDir dir;
        test::DriveFixture drives(dir.path());
        auto manager = drives.manager();
        // The client_id and last lines around the token let the later byte comparison prove that
        // only the token line changed.
        const QString section = "[gdrive-1]\ntype = alias\nremote = " + drives.backDir("gdrive-1") +
                                "\nclient_id = kept\ntoken = {\"access_token\":\"old\"}\nlast = kept\n";
        QVERIFY(manager->writeRemoteSection("gdrive-1", section));
        const QString configPath = manager->configPath();
        // The lock now owns the manager, so the mount table is read only through lock.lock() from
        // here on.
        DriverLock lock(std::move(manager));
        test::FakeHttpServer service;
        const CommandContext context{askingAt(service), nullptr, &lock};
        const auth::oauth2::TokenPair tokens{"new-access", "new-refresh"};
        int asked = 0;
        // The source counts its calls and checks the provider. The QCOMPARE sits in an immediately
        // called lambda because on failure it does a bare return, which would not compile in a
        // lambda that returns std::expected.
        const TokenSource source = [&](const CommandContext&, const QString&, const auth::oauth2::ProviderEntry& entry) {
            ++asked;
            [&] { QCOMPARE(entry.providerId, QStringLiteral("gdrive")); }();
            return std::expected<QString, QString>(auth::oauth2::tokenObject(tokens));
        };

        // The engine is not running (a refused sign-in ended it): the drive is mounted again.
        DriverAccess access(lock, std::nullopt);
        const auto again = signInAgain(context, access, vfs::AccountId::split("gdrive-1"), "G", std::nullopt, source);
        QVERIFY2(again, qPrintable(again ? QString() : again.error().text));
        QCOMPARE(*again, QStringLiteral("Signed in again"));
        QCOMPARE(asked, 1);
        // The expected file is the written section with the token value swapped for
        // tokenObject(tokens) and nothing else.
        QString expected = section;
        expected.replace("token = {\"access_token\":\"old\"}", "token = " + auth::oauth2::tokenObject(tokens));
        QCOMPARE(QString::fromUtf8(readFile(configPath)), expected);
        const platform::MountStatus status = platform::mountStatus(drives.mountPoint("G"));
        QCOMPARE(status.state, platform::MountState::Live);
        // The engine entry is kept so that its pid can be compared after the second sign-in.
        const auto engine = lock.lock()->mountTable().find("gdrive-1");
        QVERIFY(engine);

        // A running engine is kept: it reads the new token by itself.
        DriverAccess second(lock, std::nullopt);
        QVERIFY(signInAgain(context, second, vfs::AccountId::split("gdrive-1"), "G", std::nullopt, source));
        // The pid is the same as before, so the running engine was not restarted.
        QCOMPARE(lock.lock()->mountTable().find("gdrive-1")->pid, engine->pid);

        // A sign-in that fails changes nothing.
        const TokenSource refused = [](const CommandContext&, const QString&, const auth::oauth2::ProviderEntry&) {
            return std::expected<QString, QString>(std::unexpected(QStringLiteral("Access denied")));
        };
        DriverAccess third(lock, std::nullopt);
        // The refused source's text comes back unchanged as the error. The config file still
        // matches the state left by the first sign-in.
        const auto failed = signInAgain(context, third, vfs::AccountId::split("gdrive-1"), "G", std::nullopt, refused);
        QVERIFY(!failed);
        QCOMPARE(failed.error().text, QStringLiteral("Access denied"));
        QCOMPARE(QString::fromUtf8(readFile(configPath)), expected);
        // The drive is unmounted before cleanUp so that the fixture can remove its folders.
        lock.lock()->unmount("gdrive-1");
        drives.cleanUp();
    }

    // The new token must be of the account the drive belongs to: another one is refused with nothing
    // written; one the provider does not name, or a drive connected before identities were kept,
    // takes the token.
    void onlyTheDrivesAccountSignsInAgain_data() {
        // The columns are: the identity kept before the sign-in, the status and body the server
        // gives for the identity lookup, the expected refusal, and the identity kept afterwards.
        QTest::addColumn<Found>("kept");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::addColumn<Found>("keptAfter");

        const AccountIdentity alice{"0123", "alice@example.com"};
        const AccountIdentity aliceRenamed{"0123", "alice@example.org"};
        const AccountIdentity bob{"0999", "bob@example.com"};
        const QByteArray bobAnswer = R"({"user":{"emailAddress":"bob@example.com","permissionId":"0999"}})";
        // The answer carries a different permissionId, so the sign-in is refused. The message
        // names both accounts, and the kept identity stays as it was.
        QTest::newRow("another account") << Found(alice) << 200 << bobAnswer
                                         << "This is a different Google Drive account (bob@example.com). Sign in as "
                                            "alice@example.com, or connect the other account as a new drive."
                                         << Found(alice);
        // The id matches but the email differs, so the sign-in is accepted and the kept identity
        // takes the new name. Accounts are therefore matched by id, not by name.
        QTest::newRow("the same account, renamed")
            << Found(alice) << 200
            << QByteArray(R"({"user":{"emailAddress":"alice@example.org","permissionId":"0123"}})") << QString()
            << Found(aliceRenamed);
        // With no identity kept, the token is accepted and the answered account becomes the kept
        // identity.
        QTest::newRow("connected before identities were kept")
            << Found() << 200 << bobAnswer << QString() << Found(bob);
        // A 503 answer gives no identity. The token is accepted and the kept identity stays
        // unchanged.
        QTest::newRow("no answer") << Found(alice) << 503 << QByteArray(R"({"error":"busy"})") << QString()
                                   << Found(alice);
    }

    void onlyTheDrivesAccountSignsInAgain() {
        QFETCH(Found, kept);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, refusal);
        QFETCH(Found, keptAfter);

        QTemporaryDir dir;
        test::DriveFixture drives(dir.path());
        auto manager = drives.manager();
        const QString section = "[gdrive-1]\ntype = alias\nremote = " + drives.backDir("gdrive-1") +
                                "\nclient_id = kept\ntoken = {\"access_token\":\"old\"}\n";
        QVERIFY(manager->writeRemoteSection("gdrive-1", section));
        const QString configPath = manager->configPath();
        const QByteArray before = readFile(configPath);
        DriverLock lock(std::move(manager));
        test::FakeHttpServer service;
        service.answer("/drive/v3/about", {status, "application/json", answer, false});
        const auto settings = askingAt(service);
        // The account records are written below the temporary folder rather than the default
        // config folder.
        settings->configDir = dir.path();
        // Who signed in is kept in the drive's record.
        const AccountRecords records = accountRecordsOf(*settings);
        QVERIFY(records.save("gdrive", QJsonArray{QJsonObject{{"id", "gdrive-1"}, {"letter", "G"}}}));
        // An identity is stored only for rows that have one, leaving a record without an
        // "identity" key otherwise.
        if (kept)
            QVERIFY(records.keepIdentity("gdrive-1", *kept));
        const CommandContext context{settings, nullptr, &lock};
        const TokenSource source = [](const CommandContext&, const QString&, const auth::oauth2::ProviderEntry&) {
            return std::expected<QString, QString>(auth::oauth2::tokenObject({"other-access", "other-refresh"}));
        };

        DriverAccess access(lock, std::nullopt);
        const auto again = signInAgain(context, access, vfs::AccountId::split("gdrive-1"), "G", std::nullopt, source);
        // Exactly one lookup is made, and it is authorised with the new access token. So the
        // identity is checked with the new token before anything is written.
        QCOMPARE(service.requests().size(), 1);
        QCOMPARE(service.requests().first().headers.value("authorization"), QByteArray("Bearer other-access"));
        QCOMPARE(records.identityOf("gdrive-1").value(), keptAfter);
        // The record has an "identity" key exactly when the row expects an identity to be kept
        // afterwards.
        QCOMPARE(records.find("gdrive-1").value().value_or(QJsonObject()).contains("identity"), bool(keptAfter));
        if (!refusal.isEmpty()) {
            QVERIFY(!again);
            QCOMPARE(again.error().text, refusal);
            // On a refusal, the config file is byte for byte as it was and no engine was started
            // for the drive.
            QCOMPARE(readFile(configPath), before);
            QVERIFY(!lock.lock()->mountTable().find("gdrive-1"));
        } else {
            QVERIFY2(again, qPrintable(again ? QString() : again.error().text));
            QVERIFY(QString::fromUtf8(readFile(configPath)).contains("other-access"));
            lock.lock()->unmount("gdrive-1");
        }
        drives.cleanUp();
    }
};

QTEST_GUILESS_MAIN(TestSignInAgain)
#include "test_sign_in_again.moc"
