// The drives' records in the core's own files: atomic writes, unreadable lists that are never
// overwritten, records checked as a whole, and commands that take a drive's letter and name from
// its record (with the real engine and a real FUSE mount).

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "DriveFixture.h"
#include "FakeHttpServer.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "WaitLimits.h"
#include "commands/AccountRecords.h"
#include "commands/DriveCommands.h"
#include "commands/DriveHealth.h"
#include "commands/HealthCommands.h"
#include "commands/RecordCommands.h"
#include "platform/MountPoints.h"
#include "vfs/rclone/AccountIdentities.h"
#include "vfs/rclone/DriveNaming.h"

using namespace halvora;
using namespace halvora::commands;
using namespace std::chrono_literals;
using halvora::test::readFile;
using halvora::test::writeFile;
using State = AccountList::State;

namespace {

QJsonArray jsonArray(const QByteArray& text) {
    const QJsonDocument document = QJsonDocument::fromJson(text);
    if (!document.isArray())
        qFatal("bad JSON list in test data: %s", text.constData());
    return document.array();
}

// A list long enough that writing it takes a while.
QJsonArray longList(const QString& name) {
    QJsonArray records;
    for (int i = 0; i < 4000; ++i)
        records.append(QJsonObject{
            {"id", QStringLiteral("gdrive-%1").arg(i)}, {"letter", "G"}, {"customName", name + QString(200, u'x')}});
    return records;
}

// Runs a row of the product's command table as the page calls it.
CommandResult call(const std::vector<CommandRow>& rows, const CommandContext& context, const QString& name,
                   const QByteArray& arguments, DriverAccess* driver = nullptr) {
    for (const CommandRow& row : rows) {
        if (row.name != name)
            continue;
        const auto decoded = decodeArguments(name, row.arguments, QJsonDocument::fromJson(arguments).object());
        if (!decoded)
            return std::unexpected(decoded.error());
        return row.handler(context, *decoded, driver);
    }
    return std::unexpected(QStringLiteral("no row ") + name);
}

// The label an engine was started with (--volname).
QString engineLabel(qint64 pid) {
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    const qsizetype at = arguments.indexOf("--volname");
    return at < 0 || at + 1 >= arguments.size() ? QString() : QString::fromUtf8(arguments[at + 1]);
}

} // namespace

class TestAccountRecords : public QObject {
    Q_OBJECT

private slots:
    // A writer killed at any point, or just before its new list replaces the old one, leaves the old
    // list or the new one, and the next writer gets in.
    void killedWriteLeavesOldOrNew() {
        QTemporaryDir dir;
        const QJsonArray first = longList("first");
        const QJsonArray second = longList("second");
        QVERIFY(AccountRecords(dir.path() + "/accounts").save("gdrive", first));
        // Round 0 stops the writer just before the replacement; the others kill it wherever it is.
        for (int round = 0; round < 8; ++round) {
            int ready[2];
            QCOMPARE(::pipe(ready), 0);
            const pid_t child = ::fork();
            QVERIFY(child >= 0);
            if (child == 0) {
                ::close(ready[0]);
                const auto stopHere = [&](const QString&) {
                    (void)!::write(ready[1], "x", 1);
                    ::pause();
                };
                const AccountRecords writer(dir.path() + "/accounts",
                                            round == 0 ? std::function<void(const QString&)>(stopHere) : nullptr);
                for (int i = 0;; ++i) {
                    if (!writer.save("gdrive", i % 2 ? first : second))
                        ::_exit(2);
                    if (i == 0 && round != 0)
                        (void)!::write(ready[1], "x", 1);
                }
            }
            ::close(ready[1]);
            char byte = 0;
            QCOMPARE(::read(ready[0], &byte, 1), ssize_t(1));
            ::close(ready[0]);
            // A different point of the write each round.
            ::usleep(useconds_t(round * 2000));
            QCOMPARE(::kill(child, SIGKILL), 0);
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY2(WIFSIGNALED(status), "the writer was killed, not ended by a failure");

            const auto list = AccountRecords(dir.path() + "/accounts").read("gdrive");
            QVERIFY2(list, qPrintable(list ? QString() : list.error()));
            QCOMPARE(list->state, State::Readable);
            if (round == 0)
                QCOMPARE(list->records, first);
            else
                QVERIFY(list->records == first || list->records == second);
        }
        const AccountRecords records(dir.path() + "/accounts");
        // The lock of the killed writer does not keep the next one out.
        const QJsonArray last = jsonArray(R"([{"id":"gdrive-1","letter":"G"}])");
        const auto saved = records.save("gdrive", last);
        QVERIFY2(saved, qPrintable(saved ? QString() : saved.error()));
        QCOMPARE(records.read("gdrive")->records, last);
        QCOMPARE(QFileInfo(records.listPath("gdrive")).permissions() & QFileDevice::Permissions(0x7077),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(QFileInfo(records.folder()).permissions() & QFileDevice::Permissions(0x7077),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // An unreadable list stays as it is until a new list is started; then it is set aside under the
    // next free number, and so is every raw text handed over, none of them twice.
    void unreadableListIsNeverOverwritten() {
        QTemporaryDir dir;
        const AccountRecords records(dir.path() + "/accounts");
        const QString folder = records.folder();
        QVERIFY(records.saveRaw("gdrive", "not a list"));
        QCOMPARE(readFile(folder + "/gdrive.json"), QByteArray("not a list"));
        QCOMPARE(records.read("gdrive")->state, State::Unreadable);

        const auto refused = records.save("gdrive", jsonArray(R"([{"id":"gdrive-1","letter":"G"}])"));
        QVERIFY(!refused);
        QCOMPARE(refused.error(), "The saved list of Google Drive accounts could not be read, so it was left as it "
                                  "is. Start a new list to add your accounts again.");
        QCOMPARE(readFile(folder + "/gdrive.json"), QByteArray("not a list"));

        // A hand-over done again keeps each text once; another text becomes the next copy.
        QVERIFY(records.saveRaw("gdrive", "not a list"));
        QVERIFY(records.saveRaw("gdrive", "[{\"id\":\"bad id\",\"letter\":\"G\"}]"));
        QVERIFY(records.saveRaw("gdrive", "[{\"id\":\"bad id\",\"letter\":\"G\"}]"));
        QCOMPARE(readFile(folder + "/gdrive.unreadable.json"), QByteArray("[{\"id\":\"bad id\",\"letter\":\"G\"}]"));
        QVERIFY(!QFile::exists(folder + "/gdrive.unreadable_2.json"));

        QVERIFY(records.startNewList("gdrive"));
        QCOMPARE(readFile(folder + "/gdrive.unreadable_2.json"), QByteArray("not a list"));
        QCOMPARE(records.read("gdrive")->state, State::Readable);
        QCOMPARE(records.read("gdrive")->records, QJsonArray());
        // A readable list is no reason to set anything aside.
        QVERIFY(records.save("gdrive", jsonArray(R"([{"id":"gdrive-1","letter":"G"}])")));
        QVERIFY(records.startNewList("gdrive"));
        QCOMPARE(records.read("gdrive")->records.size(), 1);

        writeFile(folder + "/gdrive.json", "{\"id\":\"gdrive-1\"}");
        QVERIFY(records.startNewList("gdrive"));
        QCOMPARE(readFile(folder + "/gdrive.unreadable_3.json"), QByteArray("{\"id\":\"gdrive-1\"}"));
        QCOMPARE(readFile(folder + "/gdrive.unreadable.json"), QByteArray("[{\"id\":\"bad id\",\"letter\":\"G\"}]"));
        QCOMPARE(readFile(folder + "/gdrive.unreadable_2.json"), QByteArray("not a list"));
        // Other providers' lists are their own.
        QCOMPARE(records.read("onedrive")->state, State::Absent);
    }

    // A save keeps every key of every record, known or not.
    void unknownKeysSurvive() {
        QTemporaryDir dir;
        auto settings = std::make_shared<AppSettings>();
        settings->configDir = dir.path();
        const CommandContext context{settings};
        const QByteArray list = R"([{"id":"pcloud-eu-1","letter":"P","customName":"Photos","region":"eu",)"
                                R"("colour":"red","later":{"a":[1,null,true]}},{"id":"pcloud-us-2","letter":"Q"}])";
        const auto saved =
            call(recordCommands(), context, "save_accounts", R"({"kind":"pcloud","records":)" + list + "}");
        QVERIFY2(saved, qPrintable(saved ? QString() : saved.error().text));
        const auto answer = call(recordCommands(), context, "get_accounts", R"({"kind":"pcloud"})");
        QVERIFY(answer);
        QCOMPARE(answer->toObject(), (QJsonObject{{"state", "readable"}, {"records", jsonArray(list)}}));
        QCOMPARE(AccountRecords(dir.path() + "/accounts").find("pcloud-eu-1")->value(),
                 jsonArray(list).at(0).toObject());
    }

    // One bad record refuses the whole list, and the list saved before stays.
    void badRecordRefusesTheList_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("refusal");
        const QString first = "The list of Google Drive accounts was not saved: its record 2";
        QTest::newRow("id against the rule")
            << QByteArray(R"({"id":"gdrive 2","letter":"H"})")
            << first + R"( has no usable account id (Invalid account id: "gdrive 2").)";
        QTest::newRow("no id") << QByteArray(R"({"letter":"H"})")
                               << first + " has no usable account id (Invalid account id: none).";
        QTest::newRow("id a number") << QByteArray(R"({"id":2,"letter":"H"})")
                                     << first + " has no usable account id (Invalid account id: none).";
        QTest::newRow("letter in lower case") << QByteArray(R"({"id":"gdrive-2","letter":"h"})")
                                              << first + " (gdrive-2) has no drive letter from A to Z.";
        QTest::newRow("two letters") << QByteArray(R"({"id":"gdrive-2","letter":"HI"})")
                                     << first + " (gdrive-2) has no drive letter from A to Z.";
        QTest::newRow("no letter") << QByteArray(R"({"id":"gdrive-2"})")
                                   << first + " (gdrive-2) has no drive letter from A to Z.";
        QTest::newRow("name a number") << QByteArray(R"({"id":"gdrive-2","letter":"H","customName":5})")
                                       << first + " (gdrive-2) has a custom name that is not a text.";
        QTest::newRow("not an object") << QByteArray(R"("gdrive-2")")
                                       << first + " is not an object with an account id and a drive letter.";
    }
    void badRecordRefusesTheList() {
        QFETCH(QByteArray, record);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        auto settings = std::make_shared<AppSettings>();
        settings->configDir = dir.path();
        const CommandContext context{settings};
        const QByteArray good = R"({"id":"gdrive-1","letter":"G"})";
        QVERIFY(call(recordCommands(), context, "save_accounts", R"({"kind":"gdrive","records":[)" + good + "]}"));
        const QByteArray before = readFile(dir.path() + "/accounts/gdrive.json");

        const auto saved = call(recordCommands(), context, "save_accounts",
                                R"({"kind":"gdrive","records":[)" + good + "," + record + "]}");
        QVERIFY(!saved);
        QCOMPARE(saved.error().text, refusal);
        QCOMPARE(readFile(dir.path() + "/accounts/gdrive.json"), before);
        // The same text in the file is an unreadable list.
        writeFile(dir.path() + "/accounts/onedrive.json", "[" + good + "," + record + "]");
        QCOMPARE(call(recordCommands(), context, "get_accounts", R"({"kind":"onedrive"})")->toObject(),
                 QJsonObject({{"state", "unreadable"}}));
    }

    // What the commands refuse before anything is read or written.
    void commandsRefuseWhatIsNoList_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("arguments");
        QTest::addColumn<QString>("refusal");
        const QString neither = "save_accounts takes either records (a list of accounts) or raw (a text), not both "
                                "and not neither.";
        QTest::newRow("records and raw") << "save_accounts" << QByteArray(R"({"kind":"gdrive","records":[],"raw":""})")
                                         << neither;
        QTest::newRow("neither") << "save_accounts" << QByteArray(R"({"kind":"gdrive"})") << neither;
        QTest::newRow("records an object")
            << "save_accounts" << QByteArray(R"({"kind":"gdrive","records":{}})") << neither;
        QTest::newRow("unknown kind") << "get_accounts" << QByteArray(R"({"kind":"../gdrive"})")
                                      << R"(Unknown kind of account list: "../gdrive". Use one of gdrive, onedrive, )"
                                         "dropbox, mega, pcloud, yandex.";
        QTest::newRow("kind of another case") << "start_new_list" << QByteArray(R"({"kind":"GDrive"})")
                                              << R"(Unknown kind of account list: "GDrive". Use one of gdrive, )"
                                                 "onedrive, dropbox, mega, pcloud, yandex.";
    }
    void commandsRefuseWhatIsNoList() {
        QFETCH(QString, name);
        QFETCH(QByteArray, arguments);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        auto settings = std::make_shared<AppSettings>();
        settings->configDir = dir.path();
        const auto result = call(recordCommands(), CommandContext{settings}, name, arguments);
        QVERIFY(!result);
        QCOMPARE(result.error().text, refusal);
        QVERIFY(QDir(dir.path() + "/accounts").entryList(QDir::Files).isEmpty());
    }

    // Who signed in is the records' own: a page's save keeps the identity a sign-in stored, whatever
    // the page sends for it, through the save command as the page calls it.
    void identityIsTheRecordsOwn_data() {
        QTest::addColumn<QByteArray>("sent"); // the identity key of the page's record, if any
        QTest::addColumn<bool>("signedIn");
        const QByteArray other = R"(,"identity":{"id":"0999","name":"bob@example.com"})";
        QTest::newRow("a save without the identity after a sign-in") << QByteArray() << true;
        QTest::newRow("a save with another identity after a sign-in") << other << true;
        QTest::newRow("a save with an identity but none signed in") << other << false;
        QTest::newRow("a save with a broken identity") << QByteArray(R"(,"identity":"x")") << true;
    }
    void identityIsTheRecordsOwn() {
        QFETCH(QByteArray, sent);
        QFETCH(bool, signedIn);
        QTemporaryDir dir;
        auto settings = std::make_shared<AppSettings>();
        settings->configDir = dir.path();
        const CommandContext context{settings};
        const AccountRecords records(dir.path() + "/accounts");
        const vfs::rclone::AccountIdentity alice{"0123", "alice@example.com"};
        // The page's copy of the list, from before the sign-in.
        const QByteArray before = R"({"id":"gdrive-1","letter":"G"},{"id":"gdrive-2","letter":"H"})";
        QVERIFY(call(recordCommands(), context, "save_accounts", R"({"kind":"gdrive","records":[)" + before + "]}"));
        if (signedIn)
            QVERIFY(records.keepIdentity("gdrive-1", alice));

        const QByteArray renamed = R"({"id":"gdrive-1","letter":"G","customName":"Work")" + sent +
                                   R"(},{"id":"gdrive-2","letter":"H")" + sent + "}";
        const auto saved =
            call(recordCommands(), context, "save_accounts", R"({"kind":"gdrive","records":[)" + renamed + "]}");
        QVERIFY2(saved, qPrintable(saved ? QString() : saved.error().text));
        const QJsonObject first = records.find("gdrive-1").value().value_or(QJsonObject());
        QCOMPARE(first.value("customName").toString(), QStringLiteral("Work"));
        QCOMPARE(records.identityOf("gdrive-1").value(), signedIn ? std::optional(alice) : std::nullopt);
        QCOMPARE(first.contains("identity"), signedIn);
        QVERIFY(!records.find("gdrive-2").value().value_or(QJsonObject()).contains("identity"));
        QCOMPARE(records.identityOf("gdrive-2").value(), std::optional<vfs::rclone::AccountIdentity>());
        // Forgotten at logout, it stays forgotten through the page's next save of the same copy.
        QVERIFY(records.keepIdentity("gdrive-1", std::nullopt));
        QVERIFY(call(recordCommands(), context, "save_accounts", R"({"kind":"gdrive","records":[)" + renamed + "]}"));
        QCOMPARE(records.identityOf("gdrive-1").value(), std::optional<vfs::rclone::AccountIdentity>());
    }

    // An identity whose account has no readable record yet waits for it: the record's first save
    // takes it, and an unreadable list is never rewritten for it.
    void identityWaitsForItsRecord() {
        QTemporaryDir dir;
        const AccountRecords records(dir.path() + "/accounts");
        const vfs::rclone::AccountIdentity alice{"0123", "alice@example.com"};
        const vfs::rclone::AccountIdentity bob{"0999", ""};
        QVERIFY(records.keepIdentity("gdrive-1", alice));
        QVERIFY(records.saveRaw("onedrive", "not a list"));
        QVERIFY(records.keepIdentity("onedrive-1", bob));
        QCOMPARE(readFile(records.listPath("onedrive")), QByteArray("not a list"));
        QCOMPARE(records.identityOf("gdrive-1").value(), std::optional(alice));
        QCOMPARE(records.identityOf("onedrive-1").value(), std::optional(bob));

        QVERIFY(records.save("gdrive", jsonArray(R"([{"id":"gdrive-1","letter":"G"}])")));
        QCOMPARE(records.find("gdrive-1").value().value_or(QJsonObject()).value("identity").toObject(),
                 (QJsonObject{{"id", "0123"}, {"name", "alice@example.com"}}));
        // Taken by the record, it waits no more: a record of that id saved again later starts without it.
        QVERIFY(records.save("gdrive", QJsonArray()));
        QVERIFY(records.save("gdrive", jsonArray(R"([{"id":"gdrive-1","letter":"G"}])")));
        QCOMPARE(records.identityOf("gdrive-1").value(), std::optional<vfs::rclone::AccountIdentity>());
        QCOMPARE(records.identityOf("onedrive-1").value(), std::optional(bob));
    }

    // The identities kept beside the engine's configuration by earlier versions move into the records
    // once: into a record where there is one (one already there wins), else to wait for it; the old
    // file goes only once all of it is moved.
    void identitiesMoveOverOnce() {
        QTemporaryDir dir;
        const AccountRecords records(dir.path() + "/accounts");
        const vfs::rclone::AccountIdentities old(dir.path() + "/accounts.json");
        const vfs::rclone::AccountIdentity alice{"0123", "alice@example.com"};
        const vfs::rclone::AccountIdentity bob{"0999", "bob@example.com"};
        const vfs::rclone::AccountIdentity carol{"0555", ""};
        QVERIFY(
            records.save("gdrive", jsonArray(R"([{"id":"gdrive-1","letter":"G"},{"id":"gdrive-2","letter":"H"}])")));
        QVERIFY(records.keepIdentity("gdrive-2", carol));
        QVERIFY(old.put("gdrive-1", alice));
        QVERIFY(old.put("gdrive-2", bob));
        QVERIFY(old.put("yandex-3", bob));
        const QByteArray oldText = readFile(old.path());

        // An identity that cannot be kept (a folder stands where it would wait) keeps the old file as it
        // was, to be moved at the next start.
        QVERIFY(QDir().mkpath(records.folder() + "/identities.json"));
        QVERIFY(!records.moveIdentitiesOver(old));
        QCOMPARE(readFile(old.path()), oldText);
        QVERIFY(QDir().rmdir(records.folder() + "/identities.json"));

        const auto moved = records.moveIdentitiesOver(old);
        QVERIFY2(moved, qPrintable(moved ? QString() : moved.error()));
        QVERIFY(!QFile::exists(old.path()));
        QCOMPARE(records.identityOf("gdrive-1").value(), std::optional(alice));
        QCOMPARE(records.identityOf("gdrive-2").value(), std::optional(carol));
        QCOMPARE(records.identityOf("yandex-3").value(), std::optional(bob));
        QVERIFY(records.find("gdrive-1").value().value_or(QJsonObject()).contains("identity"));
        // The account without a record gets its identity with its record.
        QVERIFY(records.save("yandex", jsonArray(R"([{"id":"yandex-3","letter":"Y"}])")));
        QCOMPARE(records.find("yandex-3").value().value_or(QJsonObject()).value("identity").toObject(),
                 (QJsonObject{{"id", "0999"}, {"name", "bob@example.com"}}));
        // Nothing left to move: nothing changes.
        const QByteArray after = readFile(records.listPath("gdrive"));
        QVERIFY(records.moveIdentitiesOver(old));
        QCOMPARE(readFile(records.listPath("gdrive")), after);
    }

    // The hand-over's end is marked by a file of its own.
    void finishHandOverMarksIt() {
        QTemporaryDir dir;
        auto settings = std::make_shared<AppSettings>();
        settings->configDir = dir.path();
        const AccountRecords records(dir.path() + "/accounts");
        QVERIFY(!records.isHandedOver());
        QVERIFY(call(recordCommands(), CommandContext{settings}, "finish_hand_over", "{}"));
        QVERIFY(records.isHandedOver());
        QVERIFY(QFile::exists(dir.path() + "/accounts/.handed-over"));
    }

    // A drive brought back by a command or by the watchdog carries the custom name of its record,
    // and a command without a letter takes the record's.
    void drivesComeBackUnderTheRecordsName_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("sign_in_again with provider and letter") << "sign_in_again";
        QTest::newRow("mount_drive without letter") << "mount_drive";
        QTest::newRow("restart by the watchdog") << "restart";
    }
    void drivesComeBackUnderTheRecordsName() {
        QFETCH(QString, how);
        QTemporaryDir dir;
        test::DriveFixture drives(dir.path());
        auto manager = drives.manager();
        drives.addRemote(*manager, "gdrive-1");
        DriverLock lock(std::move(manager));
        test::FakeHttpServer service;
        auto settings = std::make_shared<AppSettings>();
        for (auth::oauth2::ProviderHosts& hosts : settings->catalogue.providers)
            hosts.accountApiBase = QUrl(service.baseUrl());
        settings->catalogue.accountLookupWait = 500ms;
        settings->configDir = dir.path() + "/config";
        settings->mount = drives.settings();
        settings->engine.roamingDataDir = drives.roamingDir();
        const CommandContext context{settings, nullptr, &lock};
        const AccountRecords records(settings->configDir + "/accounts");
        QVERIFY(records.save("gdrive", jsonArray(R"([{"id":"gdrive-1","letter":"K","customName":"Work"}])")));
        const QString label = vfs::rclone::volumeLabel("gdrive", "Work");

        if (how == "restart") {
            QVERIFY(lock.lock()->mount("gdrive-1", "K", QStringLiteral("Old name")));
            const vfs::rclone::MountEntry entry = *lock.lock()->mountTable().find("gdrive-1");
            QCOMPARE(engineLabel(entry.pid), vfs::rclone::volumeLabel("gdrive", "Old name"));
            const vfs::rclone::WatchedDrive drive{"gdrive-1",
                                             "K",
                                             QStringLiteral("Old name"),
                                             {entry.pid, entry.startTime},
                                             drives.mountPoint("K"),
                                             drives.logDir() + "/gdrive-1.log",
                                             drives.accountCacheDir("gdrive-1")};
            ::kill(pid_t(entry.pid), SIGKILL);
            QTRY_COMPARE_WITH_TIMEOUT(platform::mountStatus(drives.mountPoint("K"), 200ms).state,
                                      platform::MountState::Dead, test::msecs(test::kStateWaitLimit));
            const vfs::rclone::RestartResult result = driveRestarter(lock, records)(drive, [] { return true; });
            QCOMPARE(result.kind, vfs::rclone::RestartResult::Kind::Live);
        } else {
            HealthBehaviour health;
            health.tokens = [](const CommandContext&, const QString&, const auth::oauth2::ProviderEntry&) {
                return std::expected<QString, QString>(QStringLiteral("{\"access_token\":\"new\"}"));
            };
            DriverAccess access(lock, std::nullopt);
            // The mount itself, without its notification.
            DriveBehaviour mounting;
            mounting.mountDrive = [](const CommandContext&, DriverAccess& driver, const vfs::AccountId& accountId,
                                     const vfs::DriveLetter& letter,
                                     const std::optional<QString>& customName) -> std::expected<QString, vfs::Failure> {
                if (auto mounted = driver.lock()->mount(accountId.text, letter, customName); !mounted)
                    return std::unexpected(mounted.error());
                return QStringLiteral("mounted");
            };
            const auto done =
                how == "mount_drive"
                    ? call(driveCommands(mounting), context, how, R"({"provider":"gdrive-1"})", &access)
                    : call(healthCommands(health), context, how, R"({"provider":"gdrive-1","letter":"K"})", &access);
            QVERIFY2(done, qPrintable(done ? QString() : done.error().text));
        }
        QCOMPARE(platform::mountStatus(drives.mountPoint("K")).state, platform::MountState::Live);
        QCOMPARE(engineLabel(lock.lock()->mountTable().find("gdrive-1")->pid), label);
        lock.lock()->unmount("gdrive-1");
        drives.cleanUp();
    }
};

HALVORA_TEST_MAIN(TestAccountRecords)
#include "test_account_records.moc"
