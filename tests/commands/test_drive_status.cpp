// drive_status, which the command line's status shows: every record of every provider's list, in the
// sidebar's order, with its drive's state (the watchdog's for a watched drive, else whether the drive
// is on its letter) and the files that wait to be uploaded. The records are real files; the mount
// points and caches are stand-ins, since real drives are the end-to-end test's
// (command_line.test.mjs).

#include <map>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "commands/StatusCommands.h"

using namespace halvora;
using namespace halvora::commands;

class TestDriveStatus : public QObject {
    Q_OBJECT

private slots:
    void listsEveryRecordWithItsDrivesState() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        auto settings = std::make_shared<AppSettings>();
        settings->configDir = folder.path();
        const QString accounts = folder.path() + QStringLiteral("/accounts/");
        // Written in another order than the sidebar's; one list cannot be read.
        test::writeFile(accounts + "yandex.json", R"([{"id":"yandex-1","letter":"Y","customName":"Photos"}])");
        test::writeFile(accounts + "dropbox.json",
                        R"([{"id":"dropbox-1","letter":"D"},{"id":"dropbox-2","letter":"E"}])");
        test::writeFile(accounts + "onedrive.json", "{not a list");
        test::writeFile(accounts + "gdrive.json",
                        R"([{"id":"gdrive-1","letter":"G","customName":"Work","region":"kept"},)"
                        R"({"id":"gdrive-2","letter":"H","customName":""}])");
        test::writeFile(accounts + "pcloud.json", R"([{"id":"pcloud-eu-1","letter":"P"}])");

        const std::map<QString, QString> watched{
            {"gdrive-1", "restarting"}, {"gdrive-2", "dead"}, {"dropbox-1", "needs-sign-in"}, {"dropbox-2", "stopped"}};
        CommandContext context{settings};
        context.driveStateOf = [&](const QString& accountId) -> std::optional<QString> {
            const auto found = watched.find(accountId);
            return found == watched.end() ? std::nullopt : std::optional(found->second);
        };
        const QStringList onTheirLetters{"dropbox-2:E", "pcloud-eu-1:P", "yandex-1:G"};
        StatusBehaviour behaviour;
        behaviour.checkMount = [&](const CommandContext&, const QString& letter, const QString& accountId) {
            return onTheirLetters.contains(accountId + u':' + letter);
        };
        behaviour.pendingFiles = [](const CommandContext&, const QString& accountId) {
            return accountId == QLatin1String("gdrive-1") ? 3 : 0;
        };

        const auto entry = [](const char* id, const char* provider, const char* letter, QJsonValue name,
                              const char* state, int pending = 0) {
            return QJsonObject{{"id", id},           {"provider", provider}, {"letter", letter},
                               {"customName", name}, {"state", state},       {"pendingUploads", pending}};
        };
        const QJsonObject expected{
            {"accounts", QJsonArray{entry("gdrive-1", "gdrive", "G", "Work", "restarting", 3),
                                    entry("gdrive-2", "gdrive", "H", "", "dead"),
                                    entry("dropbox-1", "dropbox", "D", QJsonValue::Null, "needs-sign-in"),
                                    // The user has just unmounted it, and it is back on its letter meanwhile.
                                    entry("dropbox-2", "dropbox", "E", QJsonValue::Null, "live"),
                                    entry("pcloud-eu-1", "pcloud", "P", QJsonValue::Null, "live"),
                                    // Another account's drive is on its letter.
                                    entry("yandex-1", "yandex", "Y", "Photos", "not-mounted")}},
            {"unreadable", QJsonArray{"onedrive"}}};
        const QJsonObject status = driveStatus(context, behaviour);
        QVERIFY2(status == expected, QJsonDocument(status).toJson().constData());
    }
};

HALVORA_TEST_MAIN(TestDriveStatus)
#include "test_drive_status.moc"
