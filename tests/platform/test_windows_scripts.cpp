// The Windows command lines of drives (registry, Explorer refresh, engine search, toast), checked
// byte for byte here because they are portable text.

#include "TestEnvironment.h"
#include "platform/DesktopNotification.h"
#include "platform/DrivePresentation.h"
#include "platform/EngineProcesses.h"
#include "platform/PowerShell.h"

using namespace halvora::platform;

class TestWindowsScripts : public QObject {
    Q_OBJECT

private slots:
    void registryArguments() {
        const QString driveIcons = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\G";
        const QString explorerDrive = "HKCU\\Software\\Classes\\Applications\\Explorer.exe\\Drives\\G";
        QCOMPARE(driveLabelRegistryArguments("G", "Google Drive (gdrive-1)"),
                 QStringList({"add", driveIcons + "\\DefaultLabel", "/ve", "/t", "REG_SZ", "/d",
                              "Google Drive (gdrive-1)", "/f"}));
        QCOMPARE(driveIconRegistryArguments("G", "C:\\App\\icons\\gdrive.ico"),
                 QStringList({"add", driveIcons + "\\DefaultIcon", "/ve", "/t", "REG_SZ", "/d",
                              "C:\\App\\icons\\gdrive.ico", "/f"}));
        QCOMPARE(explorerDriveIconRegistryArguments("G", "C:\\App\\icons\\gdrive.ico"),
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
        QTest::newRow("plain path") << "C:\\App\\icons\\gdrive.ico"
                                    << "C:\\App\\icons\\gdrive.ico";
        QTest::newRow("apostrophe in the path") << "C:\\Users\\O'Brien\\icons\\gdrive.ico"
                                                << "C:\\Users\\O''Brien\\icons\\gdrive.ico";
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
