// The command line: what it reads from its arguments, which account a text names, and what it asks
// the running application over the real private channel and prints, for answers the real
// application gives only with effort (a name two accounts share, a failed command, an application
// that takes a quit but never ends). The end-to-end test (command_line.test.mjs) runs it against the
// real application and engine.

#include <atomic>
#include <future>
#include <memory>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestEnvironment.h"
#include "main/CommandLine.h"
#include "main/TransferText.h"
#include "platform/PrivateChannel.h"

using namespace halvora;
using namespace std::chrono_literals;
using Kind = main::CommandLineRequest::Kind;

// Registers Kind with Qt's meta-type system, so that QTest::addColumn<Kind> and QTEST can carry it
// in data rows.
Q_DECLARE_METATYPE(Kind)

namespace {

// Builds one account record in the form drive_status lists it. The provider is the id's text
// before its first dash, so "gdrive-1" gives "gdrive". An empty name becomes JSON null, which the
// status table prints as "-" and a mount request sends as "customName":null.
QJsonObject account(const QString& id, const QString& letter, const QString& name, const QString& state,
                    int pending = 0) {
    return {{QStringLiteral("id"), id},
            {QStringLiteral("provider"), id.section(u'-', 0, 0)},
            {QStringLiteral("letter"), letter},
            {QStringLiteral("customName"), name.isEmpty() ? QJsonValue() : QJsonValue(name)},
            {QStringLiteral("state"), state},
            {QStringLiteral("pendingUploads"), pending}};
}

// Two accounts share a name, and one account's name is another's id.
QJsonArray accounts() {
    // "gdrive-2" is both an id and pcloud-1's name, and "Home" belongs to both gdrive-2 and
    // dropbox-1. The 2 pending uploads on gdrive-1 are what refuse the unforced unmount of "Work"
    // further down.
    return {account("gdrive-1", "G", "Work", "live", 2), account("gdrive-2", "H", "Home", "needs-sign-in"),
            account("dropbox-1", "D", "Home", "not-mounted"), account("pcloud-1", "P", "gdrive-2", "restarting"),
            account("yandex-1", "Y", "", "dead")};
}

} // namespace

// Each slot with a _data partner runs once per row, fetching that row's columns by name through
// QFETCH or QTEST.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    // Refused rows are checked only on their error text, so their kind and flags are never
    // compared.
    void readsTheArguments_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("force");
        QTest::addColumn<QString>("accountOrError");
        // add builds a row that must parse, giving the expected kind, the json and force flags,
        // and the account text.
        const auto add = [](const char* name, QStringList arguments, Kind kind, bool json, bool force,
                            QString account) {
            QTest::newRow(name) << arguments << true << kind << json << force << account;
        };
        // refuse appends the common hint to every error, so a row's text leaves it out. For
        // example, "status does not take gdrive-1." is expected as that sentence followed by the
        // help hint.
        const auto refuse = [](const char* name, QStringList arguments, QString error) {
            QTest::newRow(name) << arguments << false << Kind::Help << false << false
                                << error + QStringLiteral(" Run \"halvora --help\" to see the commands.");
        };
        add("help", {"--help"}, Kind::Help, false, false, {});
        add("short help", {"-h"}, Kind::Help, false, false, {});
        add("quit", {"--quit"}, Kind::Quit, false, false, {});
        add("status", {"status"}, Kind::Status, false, false, {});
        add("status as JSON", {"status", "--json"}, Kind::Status, true, false, {});
        add("mount by name", {"mount", "My Drive"}, Kind::Mount, false, false, "My Drive");
        add("unmount", {"unmount", "gdrive-1"}, Kind::Unmount, false, false, "gdrive-1");
        // --force is accepted before or after the account for unmount, while mount refuses it (see
        // the "mount forced" row).
        add("forced before", {"unmount", "--force", "gdrive-1"}, Kind::Unmount, false, true, "gdrive-1");
        add("forced after", {"unmount", "gdrive-1", "--force"}, Kind::Unmount, false, true, "gdrive-1");
        // "--" ends the options, so "-odd" is taken as the account instead of being refused as an
        // unknown option like "-x".
        add("a name with a dash after --", {"unmount", "--", "-odd"}, Kind::Unmount, false, false, "-odd");
        refuse("mount without account", {"mount"}, "mount takes one account: its id, or its name in quotes.");
        refuse("two accounts", {"unmount", "a", "b"}, "unmount takes one account: its id, or its name in quotes.");
        refuse("mount forced", {"mount", "--force", "a"}, "mount does not know the option --force.");
        refuse("unknown option", {"unmount", "-x", "a"}, "unmount does not know the option -x.");
        refuse("status with more", {"status", "gdrive-1"}, "status does not take gdrive-1.");
        refuse("quit with more", {"--quit", "--force"}, "--quit does not take --force.");
    }

    // Every row, valid or refused, must first be recognised as a command line; only then is it
    // parsed.
    void readsTheArguments() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, valid);
        QFETCH(QString, accountOrError);
        QVERIFY(main::isCommandLine(arguments));
        const auto request = main::parseCommandLine(arguments);
        // bool(request) is true only for a parsed request, so this checks validity before either
        // the error or the fields are read.
        QCOMPARE(bool(request), valid);
        if (!valid) {
            QCOMPARE(request.error(), accountOrError);
            return;
        }
        // QTEST compares against the current row's column of the given name, so kind, json and
        // force need no QFETCH.
        QTEST(request->kind, "kind");
        QTEST(request->json, "json");
        QTEST(request->force, "force");
        QCOMPARE(request->account, accountOrError);
    }

    // Everything else starts the application, as it did before there was a command line.
    void otherLaunchesAreNotTheCommandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("none") << QStringList{};
        QTest::newRow("autostart") << QStringList{"--autostart"};
        // A command word counts only in first place: a Qt option such as -style in front, or
        // "status" after --autostart, leaves the launch to the application. Matching is
        // case-sensitive, so "Status" does not count either.
        QTest::newRow("a Qt option first") << QStringList{"-style", "status"};
        QTest::newRow("a word later") << QStringList{"--autostart", "status"};
        QTest::newRow("another case") << QStringList{"Status"};
    }

    void otherLaunchesAreNotTheCommandLine() {
        QFETCH(QStringList, arguments);
        QVERIFY(!main::isCommandLine(arguments));
    }

    // Each text is resolved against accounts(). An exact id wins over a name, names match exactly
    // and with case, and a name held by two accounts is refused with both ids. An empty text
    // matches nothing, although yandex-1 has no name.
    void findsTheAccount_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("idOrError");
        QTest::newRow("an id") << "gdrive-1"
                               << "gdrive-1";
        QTest::newRow("a name") << "Work"
                                << "gdrive-1";
        QTest::newRow("an id before a name") << "gdrive-2"
                                             << "gdrive-2";
        QTest::newRow("a shared name") << "Home"
                                       << "2 accounts have the name \"Home\" (gdrive-2, dropbox-1). Give the "
                                          "account's id instead.";
        QTest::newRow("names are exact") << "work"
                                         << "No account has the id or the name \"work\". Run \"halvora status\" to "
                                            "see the accounts.";
        QTest::newRow("no name is not a name") << ""
                                               << "No account has the id or the name \"\". Run \"halvora status\" to "
                                                  "see the accounts.";
    }

    void findsTheAccount() {
        QFETCH(QString, text);
        QFETCH(QString, idOrError);
        // findAccount yields either the record or an error text; both are folded into one string,
        // so a single column covers both outcomes.
        const auto found = main::findAccount(accounts(), text);
        QCOMPARE(found ? found->value(QStringLiteral("id")).toString() : found.error(), idOrError);
    }

    // What is asked of a stand-in application on the real channel, and what the command line makes of
    // its answers. replies: the answer to each command by name; an unlisted command fails the test.
    void asksTheRunningApplication_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QJsonObject>("replies");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // listed is the drive_status answer: the accounts, plus "unreadable" naming providers
        // whose list could not be read. Here "mega" yields the stderr line about Mega accounts in
        // the status row.
        const QJsonObject listed{{"ok", true},
                                 {"value", QJsonObject{{"accounts", accounts()}, {"unreadable", QJsonArray{"mega"}}}}};
        const QJsonObject signedIn{{"ok", true}, {"value", true}};
        // The shared name is caught after the status is fetched, so only drive_status is asked.
        // The run ends with 1 and nothing on stdout.
        QTest::newRow("a shared name does nothing")
            << QStringList{"mount", "Home"} << QJsonObject{{"drive_status", listed}} << QStringList{"drive_status"} << 1
            << QString() << "2 accounts have the name \"Home\" (gdrive-2, dropbox-1). Give the account's id instead.\n";
        // Mounting by name looks up the record, then asks check_auth before mount_drive with the
        // record's letter and name. The arguments are logged in compact JSON with sorted keys, as
        // QJsonObject keeps them.
        QTest::newRow("mount with the record's letter and name")
            << QStringList{"mount", "Work"}
            << QJsonObject{{"drive_status", listed},
                           {"check_auth", signedIn},
                           {"mount_drive", QJsonObject{{"ok", true}, {"value", "gdrive-1 mounted successfully on G:"}}}}
            << QStringList{"drive_status", R"(check_auth {"provider":"gdrive-1"})",
                           R"(mount_drive {"customName":"Work","letter":"G","provider":"gdrive-1"})"}
            << 0 << "gdrive-1 mounted successfully on G:\n"
            << QString();
        // The value of a failed reply goes to stderr as it is, and the status is 1. yandex-1's
        // missing name is sent as null.
        QTest::newRow("a failed mount says why")
            << QStringList{"mount", "yandex-1"}
            << QJsonObject{{"drive_status", listed},
                           {"check_auth", signedIn},
                           {"mount_drive", QJsonObject{{"ok", false}, {"value", "Drive letter Y: is already in use."}}}}
            << QStringList{"drive_status", R"(check_auth {"provider":"yandex-1"})",
                           R"(mount_drive {"customName":null,"letter":"Y","provider":"yandex-1"})"}
            << 1 << QString() << "Drive letter Y: is already in use.\n";
        // gdrive-1 lists 2 pending uploads, so the unforced unmount is refused from the listed
        // data alone, and unmount_drive is never called.
        QTest::newRow("files waiting refuse the unmount")
            << QStringList{"unmount", "Work"} << QJsonObject{{"drive_status", listed}} << QStringList{"drive_status"}
            << 1 << QString()
            << "\"Work\" (gdrive-1, G:) still has 2 files waiting to be uploaded, so it stays mounted. Try again once "
               "they are uploaded, or run \"halvora unmount --force gdrive-1\": what is not uploaded then waits in "
               "the cache until the drive is mounted again.\n";
        // With --force the pending count is ignored, and unmount_drive carries only the id.
        QTest::newRow("forced, the unmount goes ahead")
            << QStringList{"unmount", "--force", "Work"}
            << QJsonObject{{"drive_status", listed},
                           {"unmount_drive", QJsonObject{{"ok", true}, {"value", "gdrive-1 unmounted successfully"}}}}
            << QStringList{"drive_status", R"(unmount_drive {"provider":"gdrive-1"})"} << 0
            << "gdrive-1 unmounted successfully\n"
            << QString();
        // The same transfer_status answer is served for every drive asked. One moving file plus
        // one queued shows as "Uploading 2 files", and 5e6 of 20e6 bytes shows as "5.0 MB of 20
        // MB".
        const QJsonObject moving{
            {"ok", true},
            {"value",
             QJsonObject{
                 {"available", true},
                 {"old", false},
                 {"uploads",
                  QJsonObject{{"files", 1}, {"bytes", 5e6}, {"total", 20e6}, {"speed", 2.5e6}, {"secondsLeft", 6}}},
                 {"downloads", QJsonArray{}},
                 {"queued", 1}}}};
        // transfer_status is asked only for gdrive-1 and pcloud-1, the live and the restarting
        // drive, each by id. Every account still gets a table row with its state in words. The
        // unreadable Mega list goes to stderr while the status stays 0.
        QTest::newRow("a list that cannot be read is named; what moves is under the table")
            << QStringList{"status"} << QJsonObject{{"drive_status", listed}, {"transfer_status", moving}}
            << QStringList{"drive_status", R"(transfer_status {"provider":"gdrive-1"})",
                           R"(transfer_status {"provider":"pcloud-1"})"}
            << 0
            << "ACCOUNT    PROVIDER      DRIVE  NAME      STATE          WAITING\n"
               "gdrive-1   Google Drive  G:     Work      live           2\n"
               "gdrive-2   Google Drive  H:     Home      needs sign-in  0\n"
               "dropbox-1  Dropbox       D:     Home      not mounted    0\n"
               "pcloud-1   pCloud        P:     gdrive-2  restarting     0\n"
               "yandex-1   Yandex Disk   Y:     -         dead           0\n"
               "\n"
               "G: Uploading 2 files: 5.0 MB of 20 MB, 2.5 MB/s, about 10 s left\n"
               "P: Uploading 2 files: 5.0 MB of 20 MB, 2.5 MB/s, about 10 s left\n"
            << "The list of Mega accounts cannot be read; its accounts are not shown. Open Halvora to see what to "
               "do.\n";
        // --quit sends the bare text "quit", which is not JSON, and the handler answers "ok". This
        // process keeps holding the lock, so after quitWait of 2 s the command gives up with 1 and
        // the "2 seconds" message.
        QTest::newRow("an application that does not take a quit")
            << QStringList{"--quit"} << QJsonObject{} << QStringList{"quit"} << 1 << QString()
            << "Halvora did not end within 2 seconds of the request to quit; it may still be waiting for uploads. "
               "Quit it from the tray, or end its process.\n";
    }

    void asksTheRunningApplication() {
        QFETCH(QStringList, arguments);
        QFETCH(QJsonObject, replies);
        QFETCH(QStringList, asked);

        // Each row gets its own config folder, so the lock file and the channel address belong to
        // that row alone.
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        main::CommandLineSettings settings;
        settings.configDir = folder.path();
        // quitWait is the wait that the quit row's error names as "2 seconds".
        settings.quitWait = 2s;
        settings.pollInterval = 10ms;
        // The stand-in is the instance: it holds the lock and listens.
        QLockFile instance(settings.configDir + QStringLiteral("/instance.lock"));
        // tryLock(0) takes the lock at once or fails without waiting. Holding it is what makes the
        // command line treat this process as the running application.
        QVERIFY(instance.tryLock(0));
        QStringList calls;
        // A message that is not a JSON object is logged raw and answered "ok". Any other is logged
        // as its call name, plus compact arguments when there are some, and answered with that
        // name's entry in replies. An unlisted name gets an empty object, and its extra entry
        // makes the later comparison of calls fail.
        platform::ChannelServer server([&](const QByteArray& message, const platform::ChannelResponder& respond) {
            const QJsonObject request = QJsonDocument::fromJson(message).object();
            if (request.isEmpty()) {
                calls << QString::fromUtf8(message);
                respond(QByteArrayLiteral("ok"));
                return;
            }
            const QString name = request.value(QStringLiteral("call")).toString();
            const QJsonObject callArguments = request.value(QStringLiteral("arguments")).toObject();
            calls << (callArguments.isEmpty()
                          ? name
                          : name + u' ' +
                                QString::fromUtf8(QJsonDocument(callArguments).toJson(QJsonDocument::Compact)));
            respond(QJsonDocument(replies.value(name).toObject()).toJson(QJsonDocument::Compact));
        });
        // The address is derived from the same config folder that settings passes to the command
        // line, so both sides meet on one channel.
        const auto address = platform::channelAddress(settings.configDir);
        QVERIFY2(address, qPrintable(address.error()));
        QVERIFY(server.listen(*address));

        // runCommandLine blocks, so it runs on another thread. Meanwhile QTRY_VERIFY_WITH_TIMEOUT
        // keeps processing events on this thread, where the server was created.
        auto outcome = std::async(std::launch::async, [&] { return main::runCommandLine(arguments, settings); });
        QTRY_VERIFY_WITH_TIMEOUT(outcome.wait_for(0ms) == std::future_status::ready, 30000);
        const main::CommandLineOutcome result = outcome.get();
        // Comparing the calls checks the exact order of requests, and that refused commands ask
        // nothing beyond drive_status.
        QCOMPARE(calls, asked);
        QTEST(result.status, "status");
        QTEST(result.out, "out");
        QTEST(result.err, "err");
    }

    // Without a running application the commands say so and end with 3; --quit has nothing to do.
    void withoutTheApplication_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // Every command but --quit ends with 3 and prints this text on stderr; --quit ends with 0
        // and says so on stdout.
        const QString notRunning = QStringLiteral("Halvora is not running. Start it from the applications menu.\n");
        QTest::newRow("status") << QStringList{"status", "--json"} << 3 << QString() << notRunning;
        QTest::newRow("watch") << QStringList{"status", "--watch"} << 3 << QString() << notRunning;
        QTest::newRow("mount") << QStringList{"mount", "Work"} << 3 << QString() << notRunning;
        QTest::newRow("unmount") << QStringList{"unmount", "--force", "Work"} << 3 << QString() << notRunning;
        QTest::newRow("quit") << QStringList{"--quit"} << 0 << QStringLiteral("Halvora is not running.\n") << QString();
    }

    void withoutTheApplication() {
        QFETCH(QStringList, arguments);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        main::CommandLineSettings settings;
        settings.configDir = folder.path();
        // A lock left by an application that has ended is no instance.
        {
            // The lock file exists with content, yet the rows expect the not-running answers, so
            // the file alone does not count as a running instance.
            QFile stale(settings.configDir + QStringLiteral("/instance.lock"));
            QVERIFY(stale.open(QIODevice::WriteOnly));
            stale.write("999999999\nhalvora\n\n");
        }
        // No server listens on this folder's channel address in this slot.
        const main::CommandLineOutcome result = main::runCommandLine(arguments, settings);
        QTEST(result.status, "status");
        QTEST(result.out, "out");
        QTEST(result.err, "err");
    }

    // --watch shows the status again each interval until Ctrl+C, and ends with a clear text when
    // the application goes away meanwhile.
    void watchRefreshesUntilStoppedOrTheApplicationEnds() {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        main::CommandLineSettings settings;
        settings.configDir = folder.path();
        settings.pollInterval = 5ms;
        // The short intervals let three refreshes arrive quickly.
        settings.watchInterval = 20ms;
        auto instance = std::make_unique<QLockFile>(settings.configDir + QStringLiteral("/instance.lock"));
        QVERIFY(instance->tryLock(0));
        std::atomic<int> asked = 0;
        // Every request gets an empty account list, which prints as "No accounts are connected."
        // Counting that text through print counts the refreshes.
        const QJsonObject listed{{"ok", true}, {"value", QJsonObject{{"accounts", QJsonArray{}}}}};
        platform::ChannelServer server([&](const QByteArray&, const platform::ChannelResponder& respond) {
            ++asked;
            respond(QJsonDocument(listed).toJson(QJsonDocument::Compact));
        });
        const auto address = platform::channelAddress(settings.configDir);
        QVERIFY2(address, qPrintable(address.error()));
        QVERIFY(server.listen(*address));

        std::atomic<int> shown = 0;
        std::atomic<bool> stop = false;
        settings.print = [&](const QString& text) {
            if (text == QStringLiteral("No accounts are connected.\n"))
                ++shown;
        };
        // Setting stop to true is what Ctrl+C would request of the watch.
        settings.stopRequested = [&] { return stop.load(); };
        auto watching = std::async(std::launch::async, [&] {
            return main::runCommandLine({"status", "--watch"}, settings);
        });
        // Waiting for three showings proves that the watch repeats instead of printing once.
        QTRY_VERIFY_WITH_TIMEOUT(shown >= 3, 30000);
        stop = true;
        QTRY_VERIFY_WITH_TIMEOUT(watching.wait_for(0ms) == std::future_status::ready, 30000);
        const main::CommandLineOutcome stopped = watching.get();
        // A requested stop ends with 0, and out holds only "Stopped watching." because the status
        // texts went to print.
        QCOMPARE(stopped.status, 0);
        QCOMPARE(stopped.out, QStringLiteral("Stopped watching.\n"));

        // The second run reuses the settings and the server. before is read after it starts, so
        // any increase proves this run has refreshed at least once.
        stop = false;
        watching = std::async(std::launch::async, [&] { return main::runCommandLine({"status", "--watch"}, settings); });
        const int before = shown;
        QTRY_VERIFY_WITH_TIMEOUT(shown > before, 30000);
        // Releasing the lock is how the application's end appears here. The watch then ends with 3
        // and puts its text on stderr.
        instance.reset();
        QTRY_VERIFY_WITH_TIMEOUT(watching.wait_for(0ms) == std::future_status::ready, 30000);
        const main::CommandLineOutcome ended = watching.get();
        QCOMPARE(ended.status, 3);
        QCOMPARE(ended.err, QStringLiteral("Halvora has ended; stopped watching.\n"));
    }

    // The words of the card, the command line and the tray for what moves.
    void transferTexts_data() {
        QTest::addColumn<QJsonObject>("status");
        QTest::addColumn<QStringList>("lines");
        // idle is an available, current status with no downloads. with returns a copy with one key
        // added, so rows can build on it.
        const QJsonObject idle{{"available", true}, {"old", false}, {"downloads", QJsonArray{}}};
        const auto with = [](QJsonObject status, const QString& key, const QJsonValue& value) {
            status.insert(key, value);
            return status;
        };
        const auto uploads = [](int files, double bytes, double total, double speed, const QJsonValue& left) {
            return QJsonObject{
                {"files", files}, {"bytes", bytes}, {"total", total}, {"speed", speed}, {"secondsLeft", left}};
        };
        // The file count adds moving and queued files, 2 + 1 = 3. Sizes use decimal units, so 45e6
        // bytes is 45 MB, and the speed keeps one decimal.
        QTest::newRow("uploads, the queued counted")
            << with(with(idle, "uploads", uploads(2, 45e6, 120e6, 2.1e6, 35)), "queued", 1)
            << QStringList{"Uploading 3 files: 45 MB of 120 MB, 2.1 MB/s, about 35 s left"};
        // 1100 s is shown as "18 min" (1100 / 60 ≈ 18.3), and 3.25e9 bytes rounds to "3.3 GB".
        QTest::newRow("one file, minutes left") << with(idle, "uploads", uploads(1, 1e9, 3.25e9, 2e6, 1100))
                                                << QStringList{"Uploading 1 file: 1.0 GB of 3.3 GB, 2.0 MB/s, about "
                                                               "18 min left"};
        // 4800 s is 80 min, shown as "1 h 20 min", and 0 bytes reads "0 B".
        QTest::newRow("hours and tens of minutes") << with(idle, "uploads", uploads(1, 0, 1e10, 2e6, 4800))
                                                   << QStringList{"Uploading 1 file: 0 B of 10 GB, 2.0 MB/s, about "
                                                                  "1 h 20 min left"};
        // With speed 0 and no secondsLeft, both the speed and the time are left off the line.
        QTest::newRow("no time at speed 0") << with(idle, "uploads", uploads(1, 0, 20e6, 0, QJsonValue()))
                                            << QStringList{"Uploading 1 file: 0 B of 20 MB"};
        QTest::newRow("a download") << with(idle, "downloads",
                                            QJsonArray{QJsonObject{{"name", "report.pdf"}, {"percentage", 40}}})
                                    << QStringList{"Downloading report.pdf: 40 %"};
        QTest::newRow("failing, named") << with(with(idle, "erroredFiles", 1), "failingFile", "report.pdf")
                                        << QStringList{"1 upload keeps failing: report.pdf. Halvora keeps trying; "
                                                       "check the connection and the space left in the cloud."};
        // old adds a second line after the figures, and is kept even when nothing else changes.
        QTest::newRow("old figures say so")
            << with(with(idle, "uploads", uploads(1, 5e6, 20e6, 0, QJsonValue())), "old", true)
            << QStringList{"Uploading 1 file: 5.0 MB of 20 MB", "Not updated: the drive does not answer."};
        // Queued files alone, with no uploads, give no lines; a status that is not available gives
        // none either.
        QTest::newRow("only queued") << with(idle, "queued", 3) << QStringList{};
        QTest::newRow("an engine that cannot say") << QJsonObject{{"available", false}} << QStringList{};
    }
    void transferTexts() {
        QFETCH(QJsonObject, status);
        QTEST(main::transferLines(status), "lines");
    }

    void trayToolTip_data() {
        QTest::addColumn<QList<QJsonObject>>("statuses");
        QTest::addColumn<int>("pending");
        QTest::addColumn<QString>("text");
        // drive carries only the fields the tool tip reads: the files, bytes and total of uploads,
        // and the queued count.
        const auto drive = [](int files, double bytes, double total, int queued) {
            return QJsonObject{{"uploads", QJsonObject{{"files", files}, {"bytes", bytes}, {"total", total}}},
                               {"queued", queued}};
        };
        // The percentage is bytes over totals summed across drives: (30 + 7) / (100 + 0) = 37 %.
        // The pending count of 9 is not shown while something uploads.
        QTest::newRow("uploads of two drives")
            << QList<QJsonObject>{drive(1, 30, 100, 1), drive(1, 7, 0, 0), drive(0, 0, 0, 4)} << 9
            << QStringLiteral("Halvora \u2014 uploading 3 files (37 %)");
        // Even with 100 of 100 bytes sent, the tip shows 99 % while a file still moves.
        QTest::newRow("one file, never 100 % while it moves")
            << QList<QJsonObject>{drive(1, 100, 100, 0)} << 0
            << QStringLiteral("Halvora \u2014 uploading 1 file (99 %)");
        // With nothing moving the pending count speaks, and it is singular for 1. Pending 1 with
        // no statuses still shows; pending 0 leaves just the name.
        QTest::newRow("only waiting") << QList<QJsonObject>{drive(0, 0, 0, 4)} << 4
                                      << QStringLiteral("Halvora \u2014 4 files waiting to upload");
        QTest::newRow("nobody asked") << QList<QJsonObject>{} << 1
                                      << QStringLiteral("Halvora \u2014 1 file waiting to upload");
        QTest::newRow("nothing") << QList<QJsonObject>{} << 0 << QStringLiteral("Halvora");
    }
    void trayToolTip() {
        QFETCH(QList<QJsonObject>, statuses);
        QFETCH(int, pending);
        // uploadProgress reduces the statuses to one progress, which trayToolTip combines with the
        // pending count.
        QTEST(main::trayToolTip(pending, main::uploadProgress(statuses)), "text");
    }
};

HALVORA_TEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
