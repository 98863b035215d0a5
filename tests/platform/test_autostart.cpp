// Start at login: the XDG autostart entry as the desktop reads it (launched through gio, the desktop's
// own launcher), the switches that turn it off, and the Windows Run value's command line.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "StdTextCalls.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "WaitLimits.h"
#include "base/WindowsCommandText.h"
#include "platform/Autostart.h"

using namespace halvora::platform;
using halvora::base::startupApprovalDisables;
using halvora::base::windowsCommandLine;
using halvora::test::callWithQt;
using halvora::test::kCommandWaitLimit;
using halvora::test::msecs;
using halvora::test::readFile;
using halvora::test::writeFile;
using halvora::test::writeScript;

namespace {

// A stand-in for the application: it writes the path it was started as and its arguments, one a line,
// beside itself.
void writeRecordingProgram(const QString& path) {
    // The script writes $0 and then each argument, one per line, into a file named launched in its
    // own directory. The test can then read the exact path and arguments the launcher used.
    writeScript(path, "printf '%s\\n' \"$0\" \"$@\" > \"$(dirname \"$0\")/launched\"\n");
}

// The lock file sits outside the autostart directory, one level up, so it is never taken for an
// entry.
AutostartEntry entryFor(const QString& autostartDir, const QString& executable) {
    return {.autostartDir = autostartDir,
            .name = QStringLiteral("com.halvora.skyferry.desktop"),
            .displayName = QStringLiteral("Halvora"),
            .lockPath = autostartDir + QStringLiteral("/../autostart.lock"),
            .executable = executable,
            .arguments = {QStringLiteral("--autostart")}};
}

QString entryFile(const AutostartEntry& entry) {
    return entry.autostartDir + u'/' + entry.name;
}

// A failed read stops the whole run with qFatal instead of failing one case, so callers only ever
// get the boolean.
bool enabled(const AutostartEntry& entry) {
    auto answer = isAutostartEnabled(entry);
    if (!answer)
        qFatal("isAutostartEnabled failed: %s", qPrintable(answer.error()));
    return *answer;
}

} // namespace

class TestAutostart : public QObject {
    Q_OBJECT

private slots:
    void entryContents() {
        QTemporaryDir home;
        // The path has a space, so the Exec line below shows it quoted. TryExec takes it unquoted.
        const AutostartEntry entry = entryFor(home.filePath("autostart"), "/opt/Halvora Apps/halvora");
        QVERIFY(!enabled(entry));
        QVERIFY(enableAutostart(entry));
        QCOMPARE(readFile(entryFile(entry)), QByteArray("[Desktop Entry]\n"
                                                        "Type=Application\n"
                                                        "Name=Halvora\n"
                                                        "Exec=\"/opt/Halvora Apps/halvora\" --autostart\n"
                                                        "TryExec=/opt/Halvora Apps/halvora\n"
                                                        "X-GNOME-Autostart-enabled=true\n"));
        QVERIFY(enabled(entry));
        // Reading the written text back through desktopEntryExecutable must give the original
        // path, undoing the Exec quoting.
        QCOMPARE(desktopEntryExecutable(QString::fromUtf8(readFile(entryFile(entry)))), entry.executable);
    }

    // The desktop's launcher starts the program the entry names, however its path is spelled.
    void launchedByTheDesktop_data() {
        QTest::addColumn<QString>("folder");
        // Each folder name puts characters that the Exec quoting must get through into the
        // program's path.
        QTest::newRow("plain") << "apps";
        QTest::newRow("space") << "Halvora Build";
        QTest::newRow("quotes and dollar") << "it's \"$HOME\"";
        QTest::newRow("backslash and backquote") << "back\\slash `tick`";
        QTest::newRow("non-ASCII") << "Développement ✓";
    }
    void launchedByTheDesktop() {
        QFETCH(QString, folder);
        QTemporaryDir home;
        const QString program = home.filePath(folder + "/halvora");
        writeRecordingProgram(program);
        const AutostartEntry entry = entryFor(home.filePath("autostart"), program);
        QVERIFY(enableAutostart(entry));

        QProcess gio;
        // gio launch reads the entry file as the desktop does and starts what its Exec line names.
        gio.start("gio", {"launch", entryFile(entry)});
        QVERIFY2(gio.waitForFinished(msecs(kCommandWaitLimit)), "gio launch did not end within 30 s");
        QVERIFY2(gio.exitCode() == 0, gio.readAllStandardError().constData());
        const QString launched = QFileInfo(program).dir().filePath("launched");
        // The launched script can run after gio has returned, so its record is polled for, not
        // checked once.
        QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(launched), "the launched program did not record its start within 30 s",
                                  msecs(kCommandWaitLimit));
        // The script recorded its own path, then the single argument, each followed by a newline.
        QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(launched)), program + "\n--autostart\n",
                                  msecs(kCommandWaitLimit));
    }

    // A literal % is written %% so that it cannot start a field code. (GLib's launcher looks the
    // program up before it reads %% back, so such a path cannot be launched by gio at all.)
    void execValueEscapes_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/halvora"
                               << "\"/usr/bin/halvora\" --autostart";
        // Each literal % becomes %%, so "100% %u" cannot be read as the %u field code.
        QTest::newRow("percent") << "/opt/100% %u/halvora"
                                 << "\"/opt/100%% %%u/halvora\" --autostart";
        QTest::newRow("quote, dollar, backquote, backslash") << "/a\"b$c`d\\e"
                                                             << "\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e\" --autostart";
    }
    void execValueEscapes() {
        QFETCH(QString, executable);
        QFETCH(QString, exec);
        QCOMPARE(desktopExecValue(executable, {"--autostart"}), exec);
    }

    void switchedOff_data() {
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<bool>("enabled");
        // The rows check that Hidden=true or the GNOME key set to false turns the entry off, that
        // spaces around = still count, and that keys in another group are ignored.
        QTest::newRow("as written") << QByteArray() << true;
        QTest::newRow("Hidden=true") << QByteArray("Hidden=true\n") << false;
        QTest::newRow("Hidden=false") << QByteArray("Hidden=false\n") << true;
        QTest::newRow("GNOME switch off") << QByteArray("X-GNOME-Autostart-enabled=false\n") << false;
        QTest::newRow("spaces around =") << QByteArray("Hidden = true\n") << false;
        QTest::newRow("in another group") << QByteArray("[Desktop Action x]\nHidden=true\n") << true;
    }
    void switchedOff() {
        QFETCH(QByteArray, extra);
        QFETCH(bool, enabled);
        QTemporaryDir home;
        const AutostartEntry entry = entryFor(home.filePath("autostart"), home.filePath("halvora"));
        // desktopEntryText is the same text enableAutostart writes, as
        // entryOfAMissingProgramIsTakenOver compares.
        QByteArray text = desktopEntryText(entry).toUtf8();
        // The GNOME key of our own entry is taken out where the case sets it itself.
        if (extra.contains("X-GNOME"))
            text.replace("X-GNOME-Autostart-enabled=true\n", "");
        // The extra text is appended after the entry's own lines, so it falls in the [Desktop
        // Entry] group unless it opens a group of its own.
        writeFile(entryFile(entry), text + extra);
        QCOMPARE(::enabled(entry), enabled);
    }

    // The page enables start at login at every start: a user's switch stays off, and the entry still
    // follows the program when it moved.
    void enableKeepsTheUsersSwitch_data() {
        QTest::addColumn<QByteArray>("switchOff");
        QTest::newRow("Hidden") << QByteArray("Hidden=true\n");
        QTest::newRow("GNOME") << QByteArray("X-GNOME-Autostart-enabled=false\n");
    }
    void enableKeepsTheUsersSwitch() {
        QFETCH(QByteArray, switchOff);
        QTemporaryDir home;
        const QString program = home.filePath("new place/halvora");
        writeRecordingProgram(program);
        const AutostartEntry entry = entryFor(home.filePath("autostart"), program);
        // The existing entry names a program in "old place" that was never created, so enable
        // treats the entry as this program's own and rewrites it.
        const AutostartEntry moved = entryFor(entry.autostartDir, home.filePath("old place/halvora"));
        QByteArray text = desktopEntryText(moved).toUtf8();
        // The true GNOME key is removed so the row's switch is the only one in the file.
        text.replace("X-GNOME-Autostart-enabled=true\n", "");
        writeFile(entryFile(entry), text + switchOff);

        QVERIFY(enableAutostart(entry));
        // After the rewrite, the user's switch still keeps the entry off.
        QVERIFY(!enabled(entry));
        // The rewritten Exec now names the program in its new place.
        QCOMPARE(desktopEntryExecutable(QString::fromUtf8(readFile(entryFile(entry)))), program);
    }

    void anotherCopysEntryIsLeftAlone() {
        QTemporaryDir home;
        const QString installed = home.filePath("installed/halvora");
        writeRecordingProgram(installed);
        // Both programs exist. The entry on disk names the installed one, so it belongs to another
        // copy and must come through enable byte for byte.
        const AutostartEntry entry = entryFor(home.filePath("autostart"), home.filePath("build/halvora"));
        writeRecordingProgram(entry.executable);
        const QByteArray theirs = desktopEntryText(entryFor(entry.autostartDir, installed)).toUtf8();
        writeFile(entryFile(entry), theirs);

        QVERIFY(enableAutostart(entry));
        QCOMPARE(readFile(entryFile(entry)), theirs);
    }

    void entryOfAMissingProgramIsTakenOver() {
        QTemporaryDir home;
        const AutostartEntry entry = entryFor(home.filePath("autostart"), home.filePath("halvora"));
        writeRecordingProgram(entry.executable);
        writeFile(entryFile(entry),
                  "[Desktop Entry]\nType=Application\nName=Halvora\nExec=/gone/halvora --autostart\n");
        QVERIFY(enableAutostart(entry));
        QCOMPARE(readFile(entryFile(entry)), desktopEntryText(entry).toUtf8());
    }

    void disableRemovesTheEntry() {
        QTemporaryDir home;
        const AutostartEntry entry = entryFor(home.filePath("autostart"), home.filePath("halvora"));
        // Disabling with no entry on disk still succeeds, and so does disabling after enable,
        // which removes the file.
        QVERIFY(disableAutostart(entry));
        QVERIFY(enableAutostart(entry));
        QVERIFY(disableAutostart(entry));
        QVERIFY(!QFile::exists(entryFile(entry)));
        QVERIFY(!enabled(entry));
    }

    void unreadableEntryIsAnError() {
        QTemporaryDir home;
        const AutostartEntry entry = entryFor(home.filePath("autostart"), home.filePath("halvora"));
        // A directory where the entry file should be makes reading fail, and the error must name
        // that path.
        QVERIFY(QDir().mkpath(entryFile(entry)));
        const auto answer = isAutostartEnabled(entry);
        QVERIFY(!answer);
        QVERIFY2(answer.error().contains(entryFile(entry)), qPrintable(answer.error()));
    }

    void windowsCommandLines_data() {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        const QString exe = "C:\\Program Files\\Halvora\\Halvora.exe";
        QTest::newRow("installed") << exe << QStringList{"--autostart"}
                                   << "\"C:\\Program Files\\Halvora\\Halvora.exe\" --autostart";
        QTest::newRow("no space") << "C:\\Halvora\\Halvora.exe" << QStringList{"--autostart"}
                                  << "\"C:\\Halvora\\Halvora.exe\" --autostart";
        QTest::newRow("argument with space") << exe << QStringList{"a b"} << "\"" + exe + "\" \"a b\"";
        QTest::newRow("argument with quote") << exe << QStringList{"a\"b"} << "\"" + exe + "\" \"a\\\"b\"";
        // The argument is a, two backslashes, a quote, then b. The backslashes before the quote
        // are doubled to four and the quote gets one more, giving a\\\\\"b inside quotes.
        QTest::newRow("backslashes before a quote")
            << exe << QStringList{"a\\\\\"b"} << "\"" + exe + "\" \"a\\\\\\\\\\\"b\"";
        // An argument with no space is left unquoted, so its trailing backslash needs no doubling.
        QTest::newRow("trailing backslash, no space") << exe << QStringList{"C:\\dir\\"} << "\"" + exe + "\" C:\\dir\\";
        // Once quoted, the trailing backslash is doubled so it cannot escape the closing quote.
        QTest::newRow("trailing backslash in quotes")
            << exe << QStringList{"C:\\my dir\\"} << "\"" + exe + "\" \"C:\\my dir\\\\\"";
        // An empty argument is written as a pair of quotes, so it still counts as an argument.
        QTest::newRow("empty") << exe << QStringList{""} << "\"" + exe + "\" \"\"";
    }
    void windowsCommandLines() {
        QFETCH(QString, executable);
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        QCOMPARE(callWithQt(windowsCommandLine, executable, arguments), line);
    }

    void startupApproval_data() {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("disables");
        // An empty value does not disable start at login.
        QTest::newRow("none") << QByteArray() << false;
        QTest::newRow("enabled 02") << QByteArray::fromHex("020000000000000000000000") << false;
        QTest::newRow("enabled 06") << QByteArray::fromHex("060000000000000000000000") << false;
        QTest::newRow("disabled 03") << QByteArray::fromHex("03000000d1a2b3c4d5e6f701") << true;
        QTest::newRow("disabled 07") << QByteArray::fromHex("07000000d1a2b3c4d5e6f701") << true;
    }
    void startupApproval() {
        QFETCH(QByteArray, value);
        QFETCH(bool, disables);
        QCOMPARE(callWithQt(startupApprovalDisables, value), disables);
    }
};

HALVORA_TEST_MAIN(TestAutostart)
#include "test_autostart.moc"
