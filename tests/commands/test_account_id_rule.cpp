// Account ids that break the rule, sent to every command that takes one through the product's
// command table: each is refused with the rule's text before anything happens, and nothing on disk
// changes (configuration, engine caches and logs, mount points, unsent files).

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "DriveFixture.h"
#include "Gate.h"
#include "StandInEngine.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "commands/CommandDispatcher.h"
#include "commands/CommandTable.h"
#include "vfs/AccountId.h"

using namespace halvora;
using commands::CommandReply;

namespace {

// Every file and folder below root with what it holds.
QStringList snapshot(const QString& root) {
    // Each entry is a path, and for files also a SHA-256 of the content, so a change to a file's
    // bytes shows even when its path stays the same.
    QStringList entries;
    // Hidden and System are included so dotfiles and special entries count too; NoDotAndDotDot
    // keeps "." and ".." out of the walk.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString entry = info.filePath();
        // Folders are listed by path alone, so a folder that is created or removed, even an empty
        // one, still changes the snapshot.
        if (info.isFile())
            entry += QLatin1Char(' ') +
                     QString::fromLatin1(
                         QCryptographicHash::hash(test::readFile(info.filePath()), QCryptographicHash::Sha256).toHex());
        entries << entry;
    }
    // Sorting makes two snapshots comparable whatever order the directory walk returns.
    entries.sort();
    return entries;
}

// The ids of the table: what a page, a script or a mistake could send.
QList<std::pair<const char*, QString>> badIds() {
    return {{"empty", QString()},
            {"colon", QStringLiteral(":")},
            {"slash", QStringLiteral("/")},
            {"dot dot", QStringLiteral("..")},
            {"NUL", QString(QChar(0))},
            {"65 characters", QString(65, u'a')},
            {"space", QStringLiteral(" ")},
            // The same behind a provider the catalogue knows, which start_auth looks up first.
            {"provider and colon", QStringLiteral("gdrive-x:y")},
            {"provider and slash", QStringLiteral("mega-1/..")},
            {"provider and dot dot", QStringLiteral("dropbox-../x")},
            {"provider and NUL", QStringLiteral("pcloud-1") + QChar(0)},
            {"provider and 65 characters", QStringLiteral("onedrive-") + QString(56, u'7')},
            {"provider and space", QStringLiteral("yandex-1 2")},
            {"leading dash", QStringLiteral("-gdrive")},
            {"non-ASCII letter", QStringLiteral("gdrive-\u00e9")}};
}

} // namespace

class AccountIdRuleTest : public QObject {
    Q_OBJECT

private slots:
    void ruleAcceptsWhatThePageMakes_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("valid");
        QTest::newRow("first account") << "gdrive-1" << true;
        QTest::newRow("added account") << "mega-1700000000000" << true;
        QTest::newRow("pCloud with region") << "pcloud-eu-1700000000000" << true;
        QTest::newRow("underscore") << "a_b" << true;
        // This is the upper bound: the 65-character id in badIds is the first length refused.
        QTest::newRow("64 characters") << QString(64, u'x') << true;
        QTest::newRow("one character") << "7" << true;
        // An underscore is accepted inside an id ("a_b") but not as its first character.
        QTest::newRow("leading underscore") << "_a" << false;
        for (const auto& [name, id] : badIds())
            QTest::newRow(name) << id << false;
    }
    void ruleAcceptsWhatThePageMakes() {
        QFETCH(QString, id);
        QFETCH(bool, valid);
        QCOMPARE(vfs::isAccountId(id), valid);
    }

    void refusalShowsTheIdAsJson() {
        QCOMPARE(vfs::invalidAccountIdText(QString()), QStringLiteral("Invalid account id: \"\""));
        // Quotes and backslashes are escaped as in a JSON string: a"b\c is shown as "a\"b\\c".
        QCOMPARE(vfs::invalidAccountIdText(QStringLiteral("a\"b\\c")),
                 QStringLiteral("Invalid account id: \"a\\\"b\\\\c\""));
        QCOMPARE(vfs::invalidAccountIdText(QString(QChar(0))), QStringLiteral("Invalid account id: \"\\u0000\""));
    }

    void everyCommandRefusesBadIds_data() {
        QTest::addColumn<QString>("id");
        for (const auto& [name, id] : badIds())
            QTest::newRow(name) << id;
    }
    void everyCommandRefusesBadIds() {
        QFETCH(QString, id);
        // Each row gets its own temporary folder under the test root, so seeded files and any
        // leftovers from one id never meet the next; it is removed when dir leaves scope.
        QTemporaryDir dir(test::testRoot() + QStringLiteral("/case-XXXXXX"));
        QVERIFY(dir.isValid());
        test::DriveFixture fixture(dir.path());
        const QString runs = fixture.path(QStringLiteral("runs"));
        auto lock = std::make_unique<vfs::rclone::DriverLock>(
            fixture.manager(fixture.settings(), test::engineAnsweringLsd(test::lsdOutcome("", "", 0), runs)));
        auto settings = std::make_shared<commands::AppSettings>();
        settings->engine.roamingDataDir = fixture.roamingDir();
        settings->mount.mountRoot = fixture.mountRoot();
        settings->mount.logDir = fixture.logDir();
        settings->mount.cacheDir = fixture.cacheDir();
        settings->unsentDir = fixture.path(QStringLiteral("Unsent"));
        // What a bad id could reach: another account's remote, cache, log and unsent files.
        test::writeFile(fixture.roamingDir() + QStringLiteral("/com.halvora.skyferry/rclone.conf"),
                        "[gdrive-2]\ntype = local\n");
        test::writeFile(fixture.accountCacheDir(QStringLiteral("gdrive-2")) + QStringLiteral("/vfsMeta/x/f"),
                        R"({"Size":1,"Dirty":true})");
        test::writeFile(fixture.accountCacheDir(QStringLiteral("gdrive-2")) + QStringLiteral("/vfs/x/f"), "f");
        test::writeFile(fixture.logDir() + QStringLiteral("/gdrive-2.log"), "log");
        test::writeFile(settings->unsentDir + QStringLiteral("/gdrive-2/kept.txt"), "kept");
        // Mount point G exists so the commands that name letter G find a real folder, and a
        // command that removed it would change the snapshot.
        QDir().mkpath(fixture.mountPoint(QStringLiteral("G")));
        // The snapshot is taken only after all seeding, so whatever any command writes, moves or
        // deletes afterwards shows up as a difference.
        const QStringList before = snapshot(dir.path());

        commands::CommandDispatcher dispatcher(commands::CommandContext{settings, nullptr, lock.get()});
        const QJsonObject rows[] = {
            {{"cmd", "check_auth"}, {"provider", id}},
            {{"cmd", "logout"}, {"provider", id}},
            {{"cmd", "authenticate_mega"}, {"provider", id}, {"user", "u@example.com"}, {"pass", "p"}},
            {{"cmd", "mount_drive"}, {"provider", id}, {"letter", "G"}},
            {{"cmd", "unmount_drive"}, {"provider", id}},
            {{"cmd", "check_mount"}, {"letter", "G"}, {"provider", id}},
            {{"cmd", "start_auth"}, {"provider", id}, {"clientId", ""}, {"clientSecret", ""}},
            {{"cmd", "pending_uploads"}, {"provider", id}},
            {{"cmd", "sign_in_again"}, {"provider", id}, {"letter", "G"}},
            {{"cmd", "transfer_status"}, {"provider", id}},
        };
        for (const QJsonObject& row : rows) {
            const QString name = row.value("cmd").toString();
            std::optional<CommandReply> reply;
            // The reply can arrive after invoke returns, so it is captured into the optional and
            // waited for below.
            dispatcher.invoke(name, row, [&](const CommandReply& answer) { reply = answer; });
            // qWaitFor keeps the event loop running until the reply is set, and returns false once
            // kThreadWaitLimit passes; the command name labels which row timed out.
            QVERIFY2(QTest::qWaitFor([&] { return reply.has_value(); },
                                     int(std::chrono::milliseconds(test::kThreadWaitLimit).count())),
                     qPrintable(name));
            // Dereferencing is safe here only because the wait above confirmed a reply was stored.
            QVERIFY2(!reply->ok, qPrintable(name));
            // start_auth names a provider it does not know before it looks at the rest of the id.
            const QString providerId = id.section(QLatin1Char('-'), 0, 0);
            const bool knownProvider =
                QStringList{"gdrive", "onedrive", "dropbox", "pcloud", "yandex"}.contains(providerId);
            // For every other command, and for start_auth with a known provider such as
            // "gdrive-x:y", the answer must be the rule's own refusal text for the whole id.
            const QString expected = name == QLatin1String("start_auth") && !knownProvider
                                         ? QStringLiteral("Unsupported OAuth provider: ") + providerId
                                         : vfs::invalidAccountIdText(id);
            QCOMPARE(reply->value.toString(), expected);
        }
        // Comparing the whole tree checks in one step that the configuration, the cache, the log,
        // the unsent file and the mount point are all untouched.
        QCOMPARE(snapshot(dir.path()), before);
        QVERIFY2(!QFileInfo::exists(runs), "the engine never ran");
        // The lock owns the manager built from the fixture, so it is destroyed before the
        // fixture's cleanUp removes that fixture's files.
        lock.reset();
        fixture.cleanUp();
    }
};

HALVORA_TEST_MAIN(AccountIdRuleTest)
#include "test_account_id_rule.moc"
