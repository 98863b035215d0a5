// Signing an account in again: only its token changes, and its drive comes back when its engine had
// ended, with the real engine and a real FUSE mount.

#include <QTemporaryDir>
#include <QTest>

#include "DriveFixture.h"
#include "TestFiles.h"
#include "commands/HealthCommands.h"
#include "platform/MountPoints.h"
#include "vfs/rclone/EngineConfig.h"
#include "vfs/rclone/MountArguments.h"

using namespace halvora;
using namespace halvora::commands;
using halvora::test::readFile;

class TestSignInAgain : public QObject {
    Q_OBJECT

private slots:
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
        QCOMPARE(rclone::replaceRemoteToken(content, "a", "NEW"), expected);
    }

    void newTokenAndTheDriveBack() {
        QTemporaryDir dir;
        test::DriveFixture drives(dir.path());
        auto manager = drives.manager();
        const QString section = "[gdrive-1]\ntype = alias\nremote = " + drives.backDir("gdrive-1") +
                                "\nclient_id = kept\ntoken = {\"access_token\":\"old\"}\nlast = kept\n";
        QVERIFY(manager->writeRemoteSection("gdrive-1", section));
        const QString configPath = manager->configPath();
        DriverLock lock(std::move(manager));
        auto settings = std::make_shared<AppSettings>();
        const CommandContext context{settings, nullptr, &lock};
        const oauth2::TokenPair tokens{"new-access", "new-refresh"};
        int asked = 0;
        const TokenSource source = [&](const CommandContext&, const QString&, const oauth2::ProviderEntry& entry) {
            ++asked;
            [&] { QCOMPARE(entry.providerId, QStringLiteral("gdrive")); }();
            return std::expected<QString, QString>(oauth2::tokenObject(tokens));
        };

        // The engine is not running (a refused sign-in ended it): the drive is mounted again.
        DriverAccess access(lock, std::nullopt);
        const auto again = signInAgain(context, access, "gdrive-1", "G", std::nullopt, source);
        QVERIFY2(again, qPrintable(again ? QString() : again.error()));
        QCOMPARE(*again, QStringLiteral("Signed in again"));
        QCOMPARE(asked, 1);
        QString expected = section;
        expected.replace("token = {\"access_token\":\"old\"}", "token = " + oauth2::tokenObject(tokens));
        QCOMPARE(QString::fromUtf8(readFile(configPath)), expected);
        const platform::MountStatus status = platform::mountStatus(drives.mountPoint("G"));
        QCOMPARE(status.state, platform::MountState::Live);
        const auto engine = lock.lock()->mountTable().find("gdrive-1");
        QVERIFY(engine);

        // A running engine is kept: it reads the new token by itself.
        DriverAccess second(lock, std::nullopt);
        QVERIFY(signInAgain(context, second, "gdrive-1", "G", std::nullopt, source));
        QCOMPARE(lock.lock()->mountTable().find("gdrive-1")->pid, engine->pid);

        // A sign-in that fails changes nothing.
        const TokenSource refused = [](const CommandContext&, const QString&, const oauth2::ProviderEntry&) {
            return std::expected<QString, QString>(std::unexpected(QStringLiteral("Access denied")));
        };
        DriverAccess third(lock, std::nullopt);
        const auto failed = signInAgain(context, third, "gdrive-1", "G", std::nullopt, refused);
        QVERIFY(!failed);
        QCOMPARE(failed.error(), QStringLiteral("Access denied"));
        QCOMPARE(QString::fromUtf8(readFile(configPath)), expected);
        lock.lock()->unmount("gdrive-1");
        drives.cleanUp();
    }
};

QTEST_GUILESS_MAIN(TestSignInAgain)
#include "test_sign_in_again.moc"
