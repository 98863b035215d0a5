// The Windows command lines of drives (registry, Explorer refresh, engine search, toast), checked
// byte for byte here because they are portable text.

#include "TestEnvironment.h"
#include "platform/DesktopNotification.h"
#include "platform/DrivePresentation.h"
#include "platform/EngineProcesses.h"
#include "platform/PowerShell.h"

using namespace halvora::platform;
using namespace Qt::StringLiterals;

class TestWindowsScripts : public QObject {
    Q_OBJECT

private slots:
    void registryArguments() {
        const QString driveIcons = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\G";
        const QString explorerDrive = "HKCU\\Software\\Classes\\Applications\\Explorer.exe\\Drives\\G";
        QCOMPARE(driveLabelRegistryArguments("G", "Google Drive (gdrive-1)"),
                 QStringList({"add", driveIcons + "\\DefaultLabel", "/ve", "/t", "REG_SZ", "/d",
                              "Google Drive (gdrive-1)", "/f"}));
        // Paths as Qt writes them leave with Windows' separators.
        QCOMPARE(driveIconRegistryArguments("G", "C:/App/icons/gdrive.ico"),
                 QStringList({"add", driveIcons + "\\DefaultIcon", "/ve", "/t", "REG_SZ", "/d",
                              "C:\\App\\icons\\gdrive.ico", "/f"}));
        QCOMPARE(explorerDriveIconRegistryArguments("G", "C:/App/icons/gdrive.ico"),
                 QStringList({"add", explorerDrive + "\\DefaultIcon", "/ve", "/t", "REG_SZ", "/d",
                              "C:\\App\\icons\\gdrive.ico", "/f"}));
        QCOMPARE(driveIconsDeleteArguments("G"), QStringList({"delete", driveIcons, "/f"}));
        QCOMPARE(explorerDriveDeleteArguments("G"), QStringList({"delete", explorerDrive, "/f"}));
    }

    void explorerRefresh() {
        const QString expected = QStringLiteral(
            "Add-Type -MemberDefinition '[DllImport(\"shell32.dll\")] public static extern void SHChangeNotify(uint "
            "wEventId, uint uFlags, IntPtr dwItem1, IntPtr dwItem2);' -Name 'Shell32' -Namespace 'Win32'; "
            "[Win32.Shell32]::SHChangeNotify(0x08000000, 0x0000, [IntPtr]::Zero, [IntPtr]::Zero)");
        QCOMPARE(explorerRefreshScript(), expected);
        QCOMPARE(powershellArguments(expected),
                 QStringList({"-NoProfile", "-WindowStyle", "Hidden", "-Command", expected}));
    }

    void powershellQuoting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "gdrive-1"
                               << "gdrive-1";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("apostrophe") << "O'Brien"
                                    << "O''Brien";
        QTest::newRow("left single quotation mark") << u"a\u2018b"_s << u"a\u2018\u2018b"_s;
        QTest::newRow("right single quotation mark") << u"O\u2019Brien"_s << u"O\u2019\u2019Brien"_s;
        QTest::newRow("single low-9 quotation mark") << u"\u201A"_s << u"\u201A\u201A"_s;
        QTest::newRow("single high-reversed-9 quotation mark") << u"x\u201B"_s << u"x\u201B\u201B"_s;
        QTest::newRow("each doubled as itself") << u"'\u2019\u2018'"_s << u"''\u2019\u2019\u2018\u2018''"_s;
        QTest::newRow("a doubled quote is doubled again") << "''"
                                                          << "''''";
        // Double quotes, the prime and the grave accent end no single-quoted string.
        QTest::newRow("other quote-like characters") << u"\"\u201C\u201D\u2032`"_s << u"\"\u201C\u201D\u2032`"_s;
        QTest::newRow("breaking out with a typographic quote")
            << u"x\u2019; Remove-Item C:\\ -Recurse; \u2019"_s
            << u"x\u2019\u2019; Remove-Item C:\\ -Recurse; \u2019\u2019"_s;
    }
    void powershellQuoting() {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(powershellQuoted(text), quoted);
        // Inside the quotes every quote character stands in a pair, so none ends the string.
        qsizetype run = 0;
        for (const QChar c : quoted) {
            if (isPowershellSingleQuote(c)) {
                ++run;
                continue;
            }
            QVERIFY2(run % 2 == 0, qPrintable(quoted));
            run = 0;
        }
        QVERIFY2(run % 2 == 0, qPrintable(quoted));
    }

    void regexEscape_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << "gdrive1"
                               << "gdrive1";
        QTest::newRow("dash") << "gdrive-1"
                              << "gdrive\\-1";
        QTest::newRow("every special character") << "\\.+*?()|[]{}^$#&-~"
                                                 << "\\\\\\.\\+\\*\\?\\(\\)\\|\\[\\]\\{\\}\\^\\$\\#\\&\\-\\~";
        QTest::newRow("quote and space are no regex syntax") << "o'k x"
                                                             << "o'k x";
    }
    void regexEscape() {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(halvora::platform::regexEscape(text), escaped);
    }

    void engineStopScript_data() {
        QTest::addColumn<QString>("accountId");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("account id") << "gdrive-1"
                                    << "gdrive\\-1";
        // Escaped first, then quoted: the doubled quote is PowerShell's, not part of the pattern.
        QTest::newRow("single quote") << "it's.1"
                                      << "it''s\\.1";
        QTest::newRow("typographic quote that would end the string")
            << u"o\u2019k\u2019; Stop-Computer; \u2019-1"_s
            << u"o\u2019\u2019k\u2019\u2019; Stop\\-Computer; \u2019\u2019\\-1"_s;
    }
    void engineStopScript() {
        QFETCH(QString, accountId);
        QFETCH(QString, pattern);
        const QString expected = "Get-CimInstance Win32_Process -Filter \"Name='Halvora-Engine.exe' OR "
                                 "Name='Halvora-Engine-x86_64-pc-windows-msvc.exe'\" | Where-Object { "
                                 "$_.CommandLine -match '" +
                                 pattern + ":' } | Invoke-CimMethod -MethodName Terminate";
        QCOMPARE(windowsEngineStopScript(accountId), expected);
    }

    void toastScript_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("quotedPicture");
        // A file:/// URI with Windows' separators: the toast shows nothing from a bare path.
        QTest::newRow("plain path") << "C:\\App\\icons\\gdrive.png"
                                    << "file:///C:\\App\\icons\\gdrive.png";
        QTest::newRow("path as Qt writes it") << "C:/Program Files/Halvora/icons/gdrive.png"
                                              << "file:///C:\\Program Files\\Halvora\\icons\\gdrive.png";
        QTest::newRow("apostrophe in the path") << "C:\\Users\\O'Brien\\icons\\gdrive.png"
                                                << "file:///C:\\Users\\O''Brien\\icons\\gdrive.png";
        QTest::newRow("typographic apostrophe in the path")
            << u"C:\\Users\\O\u2019Brien\\icons\\gdrive.png"_s
            << u"file:///C:\\Users\\O\u2019\u2019Brien\\icons\\gdrive.png"_s;
    }
    void toastScript() {
        QFETCH(QString, picture);
        QFETCH(QString, quotedPicture);
        const DesktopNotification toast{"Halvora", "Gdrive Connected",
                                        "Your cloud drive is ready and mounted on G:", picture};
        const QString expected =
            "\n"
            "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = "
            "WindowsRuntime] | Out-Null\n"
            "$template = [Windows.UI.Notifications.ToastNotificationManager]::GetTemplateContent([Windows.UI."
            "Notifications.ToastTemplateType]::ToastImageAndText02)\n"
            "$imageNodes = $template.GetElementsByTagName('image')\n"
            "$imageNodes.Item(0).SetAttribute('src', '" +
            quotedPicture +
            "')\n"
            "$nodes = $template.GetElementsByTagName('text')\n"
            "$nodes.Item(0).AppendChild($template.CreateTextNode('Gdrive Connected')) | Out-Null\n"
            "$nodes.Item(1).AppendChild($template.CreateTextNode('Your cloud drive is ready and mounted on G:')) | "
            "Out-Null\n"
            "$toast = [Windows.UI.Notifications.ToastNotification]::new($template)\n"
            "$notifier = [Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier('Halvora')\n"
            "$notifier.Show($toast)\n";
        QCOMPARE(windowsToastScript(toast), expected);
    }

    void toastScriptQuotesEveryValue() {
        const QString script = windowsToastScript({"It's", "O'Title Connected", "mounted on ':", "p"});
        QVERIFY(script.contains("CreateTextNode('O''Title Connected'))"));
        QVERIFY(script.contains("CreateTextNode('mounted on '':'))"));
        QVERIFY(script.contains("CreateToastNotifier('It''s')"));
    }
};

HALVORA_TEST_MAIN(TestWindowsScripts)
#include "test_windows_scripts.moc"
