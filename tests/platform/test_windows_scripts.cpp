// The Windows command lines of the toast and the Run value, checked byte for byte
// here because they are portable text.

#include "StdTextCalls.h"
#include "TestEnvironment.h"
#include "base/WindowsCommandText.h"

using namespace halvora::base;
using halvora::test::callWithQt;
using namespace Qt::StringLiterals;

namespace {

// The toast's script for a notification as the application shows it.
QString windowsToastScript(const QString& appId, const QString& title, const QString& body, const QString& picture) {
    // Converts each argument to UTF-8 with toStdString, packs them into a ToastText in the order
    // app id, title, body, picture, and hands it to toastScript through callWithQt, so the tests
    // compare QStrings.
    return callWithQt(toastScript,
                      ToastText{appId.toStdString(), title.toStdString(), body.toStdString(), picture.toStdString()});
}

} // namespace

class TestWindowsScripts : public QObject {
    Q_OBJECT

private slots:
    // The command goes to PowerShell unchanged as the single argument after -Command, behind the
    // switches for no profile and a hidden window.
    void powershellRun() {
        QCOMPARE(callWithQt(powershellArguments, "Write-Output 1"),
                 QStringList({"-NoProfile", "-WindowStyle", "Hidden", "-Command", "Write-Output 1"}));
    }

    // Each row pairs a text with its single-quoted form: the ASCII apostrophe and the four
    // typographic single quotes U+2018 to U+201B are each doubled, and every other character is
    // copied as it is.
    void powershellQuoting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "gdrive-1"
                               << "gdrive-1";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("apostrophe") << "O'Brien"
                                    << "O''Brien";
        // PowerShell also takes these typographic single quotes as string delimiters, so each must
        // be doubled like the ASCII apostrophe or it would end the string.
        QTest::newRow("left single quotation mark") << u"a\u2018b"_s << u"a\u2018\u2018b"_s;
        QTest::newRow("right single quotation mark") << u"O\u2019Brien"_s << u"O\u2019\u2019Brien"_s;
        QTest::newRow("single low-9 quotation mark") << u"\u201A"_s << u"\u201A\u201A"_s;
        QTest::newRow("single high-reversed-9 quotation mark") << u"x\u201B"_s << u"x\u201B\u201B"_s;
        QTest::newRow("each doubled as itself") << u"'\u2019\u2018'"_s << u"''\u2019\u2019\u2018\u2018''"_s;
        // Doubling goes character by character with no notion of an existing pair, so "''" becomes
        // four quotes.
        QTest::newRow("a doubled quote is doubled again") << "''"
                                                          << "''''";
        // Double quotes, the prime and the grave accent end no single-quoted string.
        QTest::newRow("other quote-like characters") << u"\"\u201C\u201D\u2032`"_s << u"\"\u201C\u201D\u2032`"_s;
        // After doubling, the typographic quotes around the command stand in pairs, so the whole
        // text stays inside one single-quoted string.
        QTest::newRow("breaking out with a typographic quote")
            << u"x\u2019; Remove-Item C:\\ -Recurse; \u2019"_s
            << u"x\u2019\u2019; Remove-Item C:\\ -Recurse; \u2019\u2019"_s;
    }
    // Checks the exact output first, then checks the output structurally: no quote character may
    // stand alone.
    void powershellQuoting() {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(callWithQt(powershellQuoted, text), quoted);
        // Inside the quotes every quote character stands in a pair, so none ends the string.
        const std::string quotedText = quoted.toStdString();
        // run counts quote characters in a row; powershellSingleQuoteLength gives a nonzero length
        // when a quote character starts at byte i, and the loop skips that many bytes. For
        // "O''Brien" run reaches 2 at the quotes, and at 'B' the check sees 2 % 2 == 0.
        qsizetype run = 0;
        for (std::size_t i = 0; i < quotedText.size();) {
            if (const std::size_t length = powershellSingleQuoteLength(quotedText, i); length != 0) {
                ++run;
                i += length;
                continue;
            }
            // An odd run would leave one quote unpaired, and that quote would close the string.
            QVERIFY2(run % 2 == 0, qPrintable(quoted));
            run = 0;
            ++i;
        }
        QVERIFY2(run % 2 == 0, qPrintable(quoted));
    }

    // Each row gives a picture path and the text expected inside the src attribute's quotes.
    void toastScript_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("quotedPicture");
        // A file:/// URI with Windows' separators: the toast shows nothing from a bare path.
        QTest::newRow("plain path") << "C:\\App\\icons\\gdrive.png"
                                    << "file:///C:\\App\\icons\\gdrive.png";
        QTest::newRow("path as Qt writes it") << "C:/Program Files/Halvora/icons/gdrive.png"
                                              << "file:///C:\\Program Files\\Halvora\\icons\\gdrive.png";
        // The apostrophe is doubled after the URI is formed, because the whole URI stands in one
        // single-quoted string.
        QTest::newRow("apostrophe in the path") << "C:\\Users\\O'Brien\\icons\\gdrive.png"
                                                << "file:///C:\\Users\\O''Brien\\icons\\gdrive.png";
        QTest::newRow("typographic apostrophe in the path")
            << u"C:\\Users\\O\u2019Brien\\icons\\gdrive.png"_s
            << u"file:///C:\\Users\\O\u2019\u2019Brien\\icons\\gdrive.png"_s;
    }
    void toastScript() {
        QFETCH(QString, picture);
        QFETCH(QString, quotedPicture);
        // The expected script is compared whole. It loads the notification types, fills a two-line
        // image template, and exits with 3 instead of showing the toast when the notifier's
        // setting is not Enabled.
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
            "$notifier = [Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier("
            "'com.halvora.skyferry')\n"
            // Turned off by the user: nothing is shown and the application shows it in the tray.
            "if ($notifier.Setting -ne [Windows.UI.Notifications.NotificationSetting]::Enabled) { exit 3 }\n"
            "$notifier.Show($toast)\n";
        QCOMPARE(
            windowsToastScript("com.halvora.skyferry", "Gdrive Connected", "Your cloud drive is ready and mounted on G:", picture),
            expected);
    }

    // Checks that the app id, title and body are quoted as well as the picture: "mounted on ':"
    // must appear as "mounted on '':".
    void toastScriptQuotesEveryValue() {
        const QString script = windowsToastScript("It's", "O'Title Connected", "mounted on ':", "p");
        QVERIFY(script.contains("CreateTextNode('O''Title Connected'))"));
        QVERIFY(script.contains("CreateTextNode('mounted on '':'))"));
        QVERIFY(script.contains("CreateToastNotifier('It''s')"));
    }
};

HALVORA_TEST_MAIN(TestWindowsScripts)
#include "test_windows_scripts.moc"
