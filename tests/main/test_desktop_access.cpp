// Which names the page may call, and that each desktop function answers: commands go to the command
// table, the rows are the functions the page may use, and every other name under a reserved prefix is
// refused with the access check's text before anything happens.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonObject>
#include <QWidget>

#include "Gate.h"
#include "NotificationService.h"
#include "PrivateSessionBus.h"
#include "TestEnvironment.h"
#include "commands/CommandDispatcher.h"
#include "commands/DesktopAccess.h"
#include "main/DesktopFunctions.h"
#include "main/DesktopWindow.h"

using namespace halvora;
using namespace halvora::commands;

Q_DECLARE_METATYPE(halvora::commands::DesktopAccess)

namespace {

/// A plain widget in the web view's place: the functions act on a widget and its few controls.
class StandInWindow : public QWidget, public main::DesktopWindow {
public:
    // Returns the object itself, so the functions act on this plain QWidget.
    QWidget* widget() override { return this; }
    void startDragging() override {}
    void setMaximized(bool maximized) override {
        // Sets or clears only the maximized flag by or-ing it into, or masking it out of, the
        // current state, so a minimized flag already set is kept.
        setWindowState(maximized ? windowState() | Qt::WindowMaximized : windowState() & ~Qt::WindowMaximized);
    }
    // Adds the minimized flag to the current state, keeping any maximized flag.
    void minimize() override { setWindowState(windowState() | Qt::WindowMinimized); }
};

/// Arguments under which each function does its work without reaching past the test: the address
/// is one that is never opened, the path one on a drive that does not exist.
QJsonObject argumentsFor(const QString& root) {
    // The same object is passed to every function, so it holds the keys of all of them; G is the
    // letter whose folder everyRowReplies expects as the test root plus /drives/G.
    return {
        {QStringLiteral("event"), QStringLiteral("drive-state")},
        {QStringLiteral("payload"), 1},
        {QStringLiteral("title"), QStringLiteral("Title")},
        {QStringLiteral("body"), QStringLiteral("Body")},
        {QStringLiteral("url"), QStringLiteral("file:///etc/passwd")},
        {QStringLiteral("path"), root + QStringLiteral("/drives/G/no/such/file")},
        {QStringLiteral("letter"), QStringLiteral("G")},
    };
}

} // namespace

class TestDesktopAccess : public QObject {
    Q_OBJECT

    StandInWindow m_window;
    std::unique_ptr<main::DesktopFunctions> m_desktop;

    // Every folder the functions may use lies below the test root: the mount root and the Unsent
    // folder under /drives, and the autostart entry and its lock file beside them.
    main::DesktopSettings settings() const {
        const QString root = halvora::test::testRoot();
        main::DesktopSettings settings;
        settings.mountRoot = root + QStringLiteral("/drives");
        settings.unsentDir = root + QStringLiteral("/drives/Unsent");
        settings.resourceDir = root;
        settings.autostart = platform::AutostartEntry{
            .autostartDir = root + QStringLiteral("/autostart"),
            .name = QStringLiteral("halvora-test.desktop"),
            .displayName = QStringLiteral("Halvora"),
            .lockPath = root + QStringLiteral("/autostart.lock"),
            .executable = QCoreApplication::applicationFilePath(),
            .arguments = {QStringLiteral("--autostart")},
        };
        // The tray is always reported absent.
        settings.hasTray = [] { return false; };
        return settings;
    }

    /// Calls every name once and waits (a bounded time) for the replies, by name.
    QHash<QString, QList<CommandReply>> callAll(const QStringList& names, const QJsonObject& arguments) {
        QHash<QString, QList<CommandReply>> replies;
        int count = 0;
        for (const QString& name : names)
            m_desktop->call(name, arguments, [&replies, &count, name](const CommandReply& reply) {
                replies[name].append(reply);
                ++count;
            });
        // A function that never answers shows as a name without a reply.
        (void)QTest::qWaitFor([&count, &names] { return count >= names.size(); },
                              int(std::chrono::milliseconds(halvora::test::kThreadWaitLimit).count()));
        // One last round of events lets any reply that is already queued, such as a second answer,
        // arrive before the hash is returned, so the exactly-once checks can see it.
        QCoreApplication::processEvents();
        return replies;
    }

private slots:
    void initTestCase() { m_desktop = std::make_unique<main::DesktopFunctions>(&m_window, settings()); }

    void names_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<DesktopAccess>("access");
        const QStringList allowed = m_desktop->table().names();
        // Guards the row list: if the table were empty, the loop below would add no Allowed rows
        // and the test would still pass.
        QVERIFY(allowed.contains("window|minimize"));
        for (const QString& name : allowed)
            QTest::newRow(qPrintable(name)) << name << DesktopAccess::Allowed;

        // Near-misses of an allowed name are listed too: different case, a trailing space, a
        // doubled or leading separator and an empty function name, so the table must match names
        // exactly. "check_mount|x" shows that a command's name followed by a separator counts as a
        // desktop name.
        const QStringList refused = {"window|show",
                                     "window|set_focus",
                                     "window|set_size",
                                     "window|set_position",
                                     "window|set_min_size",
                                     "window|set_fullscreen",
                                     "window|set_always_on_top",
                                     "window|set_title",
                                     "window|set_decorations",
                                     "window|start_resize_dragging",
                                     "window|center",
                                     "window|create",
                                     "window|unminimize",
                                     "window|request_user_attention",
                                     "window|set_ignore_cursor_events",
                                     "window|",
                                     "window|Minimize",
                                     "window|minimize ",
                                     "Window|minimize",
                                     "window||minimize",
                                     "webview|create",
                                     "webview|navigate",
                                     "webview|print",
                                     "tray|new",
                                     "tray|set_icon",
                                     "menu|new",
                                     "shell|execute",
                                     "shell|open",
                                     "process|exit",
                                     "process|restart",
                                     "app|exit",
                                     "app|show",
                                     "app|set_theme",
                                     "app|no_such_function",
                                     "event|emit_to",
                                     "autostart|",
                                     "opener|open",
                                     "opener|run",
                                     "notification|register_action_types",
                                     "fs|read_file",
                                     "http|fetch",
                                     "path|resolve",
                                     "plugin:shell|execute",
                                     "|",
                                     "|minimize",
                                     "check_mount|x"};
        for (const QString& name : refused)
            QTest::newRow(qPrintable(name)) << name << DesktopAccess::Refused;

        // Commands, known or not, are the command table's to answer.
        for (const char* name : {"check_mount", "quit_app", "nope", "Window", "window", "window.minimize", ""})
            QTest::newRow(qPrintable(QString("command ") + name)) << QString(name) << DesktopAccess::Command;
    }
    void names() {
        QFETCH(QString, name);
        QFETCH(DesktopAccess, access);
        QCOMPARE(m_desktop->table().access(name), access);
        // isDesktopName must agree with the table: true for Allowed and Refused names, and false
        // only for commands.
        QCOMPARE(isDesktopName(name), access != DesktopAccess::Command);
        // Allowed names are called in everyRowReplies, and commands belong to the command table,
        // so only refused names are called here.
        if (access != DesktopAccess::Refused)
            return;
        // Refused before anything happens, even with arguments that a function of the area would take.
        const auto replies = callAll({name}, argumentsFor(halvora::test::testRoot()));
        // A refusal must still answer, and only once.
        QCOMPARE(replies.value(name).size(), 1);
        QVERIFY(!replies.value(name).first().ok);
        QCOMPARE(replies.value(name).first().value.toString(), "Command " + name + " not allowed by ACL");
    }

    // Each function answers once: with its value, or a failure that says what went wrong.
    void everyRowReplies() {
        const QStringList names = m_desktop->table().names();
        const auto replies = callAll(names, argumentsFor(halvora::test::testRoot()));
        for (const QString& name : names) {
            // A missing entry means the function did not answer within the wait; two entries mean
            // it answered twice.
            QVERIFY2(replies.value(name).size() == 1, qPrintable(name + " did not answer exactly once"));
            const CommandReply reply = replies.value(name).first();
            // A failure is accepted only when it carries a text for the page to show.
            QVERIFY2(reply.ok || !reply.value.toString().isEmpty(), qPrintable(name + " failed without a text"));
        }
        // With letter G, drive_folder answers the mount root joined with the letter: the test root
        // plus /drives/G.
        QCOMPARE(replies.value("app|drive_folder").first().value.toString(),
                 halvora::test::testRoot() + QStringLiteral("/drives/G"));
        QCOMPARE(replies.value("opener|open_url").first().ok, false);
        // The path under drive G does not exist, so reveal_item reports it missing.
        QVERIFY(replies.value("opener|reveal_item").first().value.toString().startsWith("There is no file or folder"));
    }

    // The opener shows only what is on a drive or in the Unsent folder, wherever links and ".." lead.
    void openerOpensOnlyDrivesAndUnsentFiles_data() {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("path"); // below the test's folder when relative
        // Holds one of three labels, refused, missing or not a folder, which the test body turns
        // into the expected text.
        QTest::addColumn<QString>("answer");
        const QString refused = QStringLiteral("refused");
        const QString missing = QStringLiteral("missing");
        const QString notFolder = QStringLiteral("not a folder");
        // Allowed paths still fail, because open_path is given a file; "not a folder" shows that
        // the path got past the drive check.
        QTest::newRow("a file on a drive") << "opener|open_path"
                                           << "drives/G/docs/report.txt" << notFolder;
        QTest::newRow("a missing file on a drive") << "opener|reveal_item"
                                                   << "drives/G/docs/gone.txt" << missing;
        QTest::newRow("dot dot staying on the drive") << "opener|open_path"
                                                      << "drives/G/docs/../docs/report.txt" << notFolder;
        QTest::newRow("a link that stays on the drive") << "opener|open_path"
                                                        << "drives/G/report-link" << notFolder;
        QTest::newRow("a kept file in the Unsent folder") << "opener|open_path"
                                                          << "drives/Unsent/acct/kept.txt" << notFolder;
        QTest::newRow("a system folder") << "opener|open_path"
                                         << "/etc" << refused;
        QTest::newRow("a system file") << "opener|reveal_item"
                                       << "/etc/passwd" << refused;
        QTest::newRow("the configuration folder") << "opener|open_path"
                                                  << "config" << refused;
        QTest::newRow("a file of the configuration") << "opener|reveal_item"
                                                     << "config/rclone.conf" << refused;
        // G2 starts with the same text as drive G's folder, so comparing the start of the path
        // alone would not refuse it.
        QTest::newRow("a folder whose name starts like a drive's") << "opener|reveal_item"
                                                                   << "drives/G2/file.txt" << refused;
        QTest::newRow("the folder of the drives") << "opener|open_path"
                                                  << "drives" << refused;
        QTest::newRow("dot dot out of a drive") << "opener|reveal_item"
                                                << "drives/G/../../config/rclone.conf" << refused;
        QTest::newRow("dot dot out of the Unsent folder") << "opener|reveal_item"
                                                          << "drives/Unsent/../../config/rclone.conf" << refused;
        QTest::newRow("a link out of a drive") << "opener|open_path"
                                               << "drives/G/out" << refused;
        QTest::newRow("a file through a link out of a drive") << "opener|reveal_item"
                                                              << "drives/G/out/rclone.conf" << refused;
        // H is itself a link to the configuration folder, so resolving it leaves the drives.
        QTest::newRow("a drive's folder that is a link") << "opener|reveal_item"
                                                         << "drives/H/rclone.conf" << refused;
        // A missing path away from the drives is refused rather than reported missing, so where a
        // path lies is checked before whether it exists.
        QTest::newRow("a missing path elsewhere") << "opener|reveal_item"
                                                  << "/no/such/file" << refused;
    }
    void openerOpensOnlyDrivesAndUnsentFiles() {
        QFETCH(QString, function);
        QFETCH(QString, path);
        QFETCH(QString, answer);
        const QDir root(halvora::test::testRoot());
        // Each row recreates the same files, and mkpath and opening for writing also succeed when
        // the files are already there, so rows can run in any order.
        for (const char* file :
             {"drives/G/docs/report.txt", "drives/G2/file.txt", "drives/Unsent/acct/kept.txt", "config/rclone.conf"}) {
            QFile created(root.filePath(QString::fromLatin1(file)));
            QVERIFY(root.mkpath(QFileInfo(created).path()));
            QVERIFY(created.open(QIODevice::WriteOnly));
        }
        // The link results are not checked: from the second row on the links already exist and
        // QFile::link returns false, which leaves them as they were.
        QFile::link(root.filePath("config"), root.filePath("drives/G/out"));
        QFile::link(root.filePath("config"), root.filePath("drives/H"));
        // A link that resolves to a file on drive G, used to show that a link staying inside a
        // drive is allowed.
        QFile::link(root.filePath("drives/G/docs/report.txt"), root.filePath("drives/G/report-link"));

        // Relative row paths are placed under the test root; absolute ones such as /etc are used
        // as given.
        const QString given = QDir::isAbsolutePath(path) ? path : root.filePath(path);
        const auto replies = callAll({function}, QJsonObject{{QStringLiteral("path"), given}});
        QCOMPARE(replies.value(function).size(), 1);
        const CommandReply reply = replies.value(function).first();
        // Every row expects a failure; the three labels differ only in the text.
        QVERIFY(!reply.ok);
        const QString text = reply.value.toString();
        if (answer == QStringLiteral("refused"))
            QCOMPARE(text, "Only files and folders on Halvora's drives and in its Unsent folder can be opened; " +
                               QFileInfo(given).absoluteFilePath() + " is not one of them.");
        else if (answer == QStringLiteral("missing"))
            QVERIFY2(text.startsWith("There is no file or folder at "), qPrintable(text));
        else
            QVERIFY2(text.endsWith(" is not a folder; reveal it instead."), qPrintable(text));
    }

    // Arguments are decoded as the commands' are, and the drive-letter rule is the drives' own.
    void argumentsAreDecoded() {
        // One argument object with wrong values serves three functions: event is an integer,
        // letter is a digit, and title is absent.
        const auto replies = callAll({"event|listen", "app|drive_folder", "notification|show"},
                                     QJsonObject{{QStringLiteral("event"), 5}, {QStringLiteral("letter"), "7"}});
        QCOMPARE(replies.value("event|listen").first().value.toString(),
                 "invalid args `event` for command `event|listen`: invalid type: integer `5`, expected a string");
        // "7" decodes as a string, so this failure comes from the drive-letter rule instead.
        QCOMPARE(replies.value("app|drive_folder").first().value.toString(),
                 "Invalid drive letter \"7\": choose a single letter from A to Z.");
        // A missing key is reported as an argument error that names the key.
        QCOMPARE(replies.value("notification|show").first().value.toString(),
                 "invalid args `title` for command `notification|show`: command notification|show missing required "
                 "key title");
    }
};

int main(int argc, char** argv) {
    // The environment is isolated before the bus, Qt or the functions read any of it.
    halvora::test::isolateEnvironment();
    // Notifications go to a session bus of the test's own, where no desktop answers them.
    halvora::test::PrivateSessionBus bus(false);
    // An empty address means the daemon did not start, so the test exits with 1 instead of running
    // without its own bus.
    if (bus.address().isEmpty()) {
        qCritical("could not start a private dbus-daemon");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestDesktopAccess tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "test_desktop_access.moc"
