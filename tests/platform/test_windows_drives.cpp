// Whose drive is on a Windows letter, decided from the engine processes that the process search
// finds (their command lines), never from the volume label.

#include <QTest>

#include "StdTextCalls.h"
#include "TestEnvironment.h"
#include "base/WindowsCommandText.h"
#include "platform/EngineProcesses.h"
#include "vfs/AccountId.h"
#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/MountArguments.h"

using namespace halvora::platform;
using namespace halvora::vfs::rclone;
using halvora::test::callWithQt;

namespace {

// The path contains a space, so the configuration argument is always quoted.
const QString kConfig = QStringLiteral("C:\\Users\\Ann Lee\\AppData\\Roaming\\com.halvora.skyferry\\rclone.conf");
// The space in the folder name means the program path is always quoted.
const QString kEngine = QStringLiteral("C:\\Program Files\\Halvora\\binaries\\Halvora-Engine.exe");

// One argument as Windows programs quote it for their children's command lines.
QString quoteWindowsArgument(const QString& argument) {
    // An argument is left bare only if it is non-empty and has no space, tab or quote; an empty
    // one must become "" or it would vanish from the line.
    if (!argument.isEmpty() && !argument.contains(u' ') && !argument.contains(u'\t') && !argument.contains(u'"'))
        return argument;
    QString quoted = QStringLiteral("\"");
    // Backslashes are counted and held back, because how many to write depends on the character
    // that follows them.
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // n backslashes before a quote become 2n + 1 followed by the quote, e.g. `\"` becomes
        // `\\\"`.
        if (c == u'"')
            quoted += QString(backslashes * 2 + 1, u'\\') + u'"';
        else
            quoted += QString(backslashes, u'\\') + c;
        backslashes = 0;
    }
    // The closing quote follows the trailing backslashes, so they are doubled: `C:\dir\` becomes
    // `"C:\dir\\"`.
    return quoted + QString(backslashes * 2, u'\\') + u'"';
}

// The command line of the engine that the application starts for an account's drive.
QString engineCommandLine(const QString& accountId, const QString& letter, const std::optional<QString>& customName,
                          const QString& config = kConfig, const QString& engine = kEngine) {
    // The label is built from the provider part of the account id and the display name.
    const QString label =
        volumeLabel(halvora::vfs::AccountId::split(accountId).providerId, displayName(accountId, customName));
    const MountCommand command{remoteArgument(accountId), letter + u':', config, label, std::nullopt};
    QStringList items{quoteWindowsArgument(engine)};
    // Each mount argument is quoted the same way and joined with spaces, so the result reads like
    // a real process command line.
    for (const QString& argument : mountArguments(command, FileSystemLayer::WinFsp))
        items << quoteWindowsArgument(argument);
    return items.join(u' ');
}

} // namespace

// Every check works on command-line text alone; no process is started or searched here.
class TestWindowsDrives : public QObject {
    Q_OBJECT

private slots:
    void commandLineArguments_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("plain") << "a.exe mount x: G:" << QStringList{"a.exe", "mount", "x:", "G:"};
        QTest::newRow("quoted program with a space")
            << "\"C:\\Program Files\\a.exe\" b" << QStringList{"C:\\Program Files\\a.exe", "b"};
        // The program name keeps its backslashes even though none precede a quote.
        QTest::newRow("program keeps its backslashes") << "C:\\a\\b.exe" << QStringList{"C:\\a\\b.exe"};
        QTest::newRow("quoted argument") << "a \"b c\" d" << QStringList{"a", "b c", "d"};
        QTest::newRow("tabs and runs of blanks") << "a \t b   c" << QStringList{"a", "b", "c"};
        // Backslashes that are not followed by a quote stay as written.
        QTest::newRow("backslashes not before a quote") << "a C:\\x\\\\y" << QStringList{"a", "C:\\x\\\\y"};
        QTest::newRow("escaped quote") << "a \\\"b" << QStringList{"a", "\"b"};
        // 2n backslashes before a quote give n backslashes, and the quote opens or closes quoting.
        QTest::newRow("even backslashes before a quote") << "a \"C:\\dir\\\\\"" << QStringList{"a", "C:\\dir\\"};
        // 2n + 1 backslashes before a quote give n backslashes and a literal quote: three give
        // `\"`.
        QTest::newRow("odd backslashes before a quote") << "a \\\\\\\"b" << QStringList{"a", "\\\"b"};
        // Inside quoting, two quotes in a row give one literal quote.
        QTest::newRow("two quotes inside quoting") << "a \"b\"\"c\"" << QStringList{"a", "b\"c"};
        QTest::newRow("empty quoted argument") << "a \"\" b" << QStringList{"a", "", "b"};
        // Quoting can start and stop in the middle of a word, and the pieces join into one
        // argument.
        QTest::newRow("quotes in the middle") << "a x\"y z\"w" << QStringList{"a", "xy zw"};
    }
    void commandLineArguments() {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, arguments);
        QCOMPARE(callWithQt(halvora::base::windowsCommandLineArguments, commandLine), arguments);
    }

    void quotedArgumentsComeBackAsThemselves() {
        // What the application's own quoting makes of its arguments, the splitting gives back.
        const QStringList arguments{kEngine, "mount", "x:", "a b", "", "\"", "C:\\dir\\", "\\\\\"", "tab\there"};
        QStringList items;
        for (const QString& argument : arguments)
            items << quoteWindowsArgument(argument);
        QCOMPARE(callWithQt(halvora::base::windowsCommandLineArguments, items.join(u' ')), arguments);
    }

    void whoseDriveIsOnTheLetter_data() {
        QTest::addColumn<QStringList>("engines");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<bool>("ours");

        // 35 characters: the engine cuts the volume name to 32, so the label on the drive never
        // equals the one the application made.
        const QString name35 = QStringLiteral("Finance team share 2026!");
        const QString label35 = volumeLabel("onedrive", name35);
        // Confirms the row's precondition: the label really is 35 characters.
        QCOMPARE(label35.size(), 35);

        QTest::newRow("own drive with a 35-character label")
            << QStringList{engineCommandLine("onedrive-1", "O", name35)} << "O"
            << "onedrive-1" << true;
        QTest::newRow("letter in either case") << QStringList{engineCommandLine("onedrive-1", "o", name35)} << "O"
                                               << "onedrive-1" << true;
        QTest::newRow("letter asked in lower case") << QStringList{engineCommandLine("onedrive-1", "O", name35)} << "o"
                                                    << "onedrive-1" << true;
        // The account id is matched without regard to case.
        QTest::newRow("account id in another case") << QStringList{engineCommandLine("ONEDRIVE-1", "O", name35)} << "O"
                                                    << "onedrive-1" << true;
        // Two accounts with the same custom name have the same label: only the engine tells them apart.
        QTest::newRow("same name, other account's drive")
            << QStringList{engineCommandLine("gdrive-1", "G", "Work"), engineCommandLine("gdrive-2", "H", "Work")}
            << "G"
            << "gdrive-2" << false;
        QTest::newRow("same name, own drive among others")
            << QStringList{engineCommandLine("gdrive-1", "H", "Work"), engineCommandLine("gdrive-2", "G", "Work")}
            << "G"
            << "gdrive-2" << true;
        // The remote for gdrive-10 differs from gdrive-1's, so a shared prefix does not make a
        // match.
        QTest::newRow("account whose id starts like ours")
            << QStringList{engineCommandLine("gdrive-10", "G", std::nullopt)} << "G"
            << "gdrive-1" << false;
        // Same remote and letter, but a different configuration file, means the drive belongs to
        // another setup.
        QTest::newRow("own remote, but another configuration")
            << QStringList{engineCommandLine("gdrive-1", "G", std::nullopt, "C:\\Users\\Ann Lee\\rclone.conf")} << "G"
            << "gdrive-1" << false;
        // Configuration paths are matched regardless of separator style and letter case.
        QTest::newRow("configuration written with other separators and case")
            << QStringList{engineCommandLine("gdrive-1", "G", std::nullopt,
                                             QString(kConfig).replace(u'\\', u'/').toUpper())}
            << "G"
            << "gdrive-1" << true;
        // A program other than the engine is not counted, even with the right remote, letter and
        // configuration.
        QTest::newRow("the user's own rclone")
            << QStringList{engineCommandLine("gdrive-1", "G", std::nullopt, kConfig, "C:\\Tools\\rclone.exe")} << "G"
            << "gdrive-1" << false;
        // The development engine's file name is accepted as well as the shipped one's.
        QTest::newRow("the development engine")
            << QStringList{engineCommandLine("gdrive-1", "G", std::nullopt, kConfig,
                                             "C:\\src\\binaries\\Halvora-Engine-x86_64-pc-windows-msvc.exe")}
            << "G"
            << "gdrive-1" << true;
        QTest::newRow("own engine on another letter")
            << QStringList{engineCommandLine("gdrive-1", "H", std::nullopt)} << "G"
            << "gdrive-1" << false;
        QTest::newRow("no engine at all") << QStringList{} << "G"
                                          << "gdrive-1" << false;
        // The custom name puts our account id into the label, but the remote on the command line
        // still decides.
        QTest::newRow("label naming our account on another account's drive")
            << QStringList{engineCommandLine("gdrive-2", "G", "gdrive-1")} << "G"
            << "gdrive-1" << false;
    }
    void whoseDriveIsOnTheLetter() {
        QFETCH(QStringList, engines);
        QFETCH(QString, letter);
        QFETCH(QString, accountId);
        QFETCH(bool, ours);
        // The check is given only the command lines, the letter, the remote argument and the
        // configuration path.
        QCOMPARE(isAccountsWindowsDrive(engines, letter, remoteArgument(accountId), kConfig), ours);
    }

    void remoteOnTheLetter_data() {
        QTest::addColumn<QStringList>("engines");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("remote");

        QTest::newRow("engine on the letter") << QStringList{engineCommandLine("gdrive-1", "G", "Work")} << "G"
                                              << "gdrive-1:";
        QTest::newRow("letter asked in lower case")
            << QStringList{engineCommandLine("gdrive-1", "G", std::nullopt)} << "g"
            << "gdrive-1:";
        QTest::newRow("the one on the letter among others")
            << QStringList{engineCommandLine("gdrive-1", "H", "Work"), engineCommandLine("gdrive-2", "G", "Work")}
            << "G"
            << "gdrive-2:";
        QTest::newRow("engine on another letter")
            << QStringList{engineCommandLine("gdrive-1", "H", std::nullopt)} << "G" << QString();
        // The letter matches, but the program is not the engine, so no remote is reported.
        QTest::newRow("the user's own rclone")
            << QStringList{engineCommandLine("gdrive-1", "G", std::nullopt, kConfig, "C:\\Tools\\rclone.exe")} << "G"
            << QString();
        QTest::newRow("no engine") << QStringList{} << "G" << QString();
    }
    void remoteOnTheLetter() {
        QFETCH(QStringList, engines);
        QFETCH(QString, letter);
        QFETCH(QString, remote);
        // An empty result means no engine of ours serves that letter.
        QCOMPARE(windowsDriveRemote(engines, letter).value_or(QString()), remote);
    }

    void engineMountPointOfACommandLine_data() {
        QTest::addColumn<QString>("commandLine");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("mountPoint");

        QTest::newRow("ours") << engineCommandLine("gdrive-1", "G", std::nullopt) << "gdrive-1:"
                              << "G:";
        QTest::newRow("remote in another case") << engineCommandLine("GDRIVE-1", "G", std::nullopt) << "gdrive-1:"
                                                << "G:";
        // Program names are matched without regard to case.
        QTest::newRow("program name in another case")
            << engineCommandLine("gdrive-1", "G", std::nullopt, kConfig, "C:\\x\\HALVORA-ENGINE.EXE") << "gdrive-1:"
            << "G:";
        // D:\rclone-dev.exe is accepted only because its file name is in the list passed below.
        QTest::newRow("the engine in use")
            << engineCommandLine("gdrive-1", "G", std::nullopt, kConfig, "D:\\rclone-dev.exe") << "gdrive-1:"
            << "G:";
        // gdrive-10's remote is not gdrive-1's, so no mount point is returned.
        QTest::newRow("another remote") << engineCommandLine("gdrive-10", "G", std::nullopt)
                                        << "gdrive-1:" << QString();
        QTest::newRow("another configuration")
            << engineCommandLine("gdrive-1", "G", std::nullopt, "C:\\other\\rclone.conf") << "gdrive-1:" << QString();
        QTest::newRow("another program") << engineCommandLine("gdrive-1", "G", std::nullopt, kConfig,
                                                              "C:\\Tools\\rclone.exe")
                                         << "gdrive-1:" << QString();
        // The program and configuration match, but without a mount command there is no mount
        // point.
        QTest::newRow("not a mount") << QString("\"%1\" about --config \"%2\"").arg(kEngine, kConfig)
                                     << "gdrive-1:" << QString();
    }
    void engineMountPointOfACommandLine() {
        QFETCH(QString, commandLine);
        QFETCH(QString, remote);
        QFETCH(QString, mountPoint);
        // The accepted program names are passed in; C:\Tools\rclone.exe is rejected because
        // rclone.exe is not among them.
        const QStringList names{"Halvora-Engine.exe", "rclone-dev.exe"};
        QCOMPARE(windowsEngineMountPoint(commandLine, remote, kConfig, names).value_or(QString()), mountPoint);
    }
};

HALVORA_TEST_MAIN(TestWindowsDrives)
#include "test_windows_drives.moc"
