// Which names the page may call: commands go to the command table, the desktop functions it needs are
// allowed, and every other name under a reserved prefix is refused.

#include "TestEnvironment.h"
#include "commands/DesktopAccess.h"

using namespace halvora::commands;

// Registering the enum as a metatype lets QTest::addColumn and QFETCH carry DesktopAccess values
// in the data rows below.
Q_DECLARE_METATYPE(halvora::commands::DesktopAccess)

class TestDesktopAccess : public QObject {
    Q_OBJECT

private slots:
    // Builds one row per name with the access it must get. There are three groups: desktop
    // functions that are allowed, names that are refused, and plain commands, which go to the
    // command table.
    void names_data() {
        // The column names here must match the ones QFETCH reads in names(), or the fetch fails at
        // run time.
        QTest::addColumn<QString>("name");
        QTest::addColumn<DesktopAccess>("access");
        const QStringList allowed = {"window|minimize",
                                     "window|maximize",
                                     "window|unmaximize",
                                     "window|toggle_maximize",
                                     "window|hide",
                                     "window|close",
                                     "window|start_dragging",
                                     "window|labels",
                                     "window|is_maximized",
                                     "window|is_minimized",
                                     "window|is_visible",
                                     "window|is_focused",
                                     "window|is_enabled",
                                     "window|is_fullscreen",
                                     "window|is_decorated",
                                     "window|is_resizable",
                                     "window|is_minimizable",
                                     "window|is_maximizable",
                                     "window|is_closable",
                                     "window|is_always_on_top",
                                     "window|title",
                                     "window|theme",
                                     "window|scale_factor",
                                     "window|inner_size",
                                     "window|outer_size",
                                     "window|inner_position",
                                     "window|outer_position",
                                     "window|current_monitor",
                                     "window|primary_monitor",
                                     "window|available_monitors",
                                     "window|cursor_position",
                                     "app|name",
                                     "app|version",
                                     "app|identifier",
                                     "app|platform",
                                     "app|has_tray",
                                     "app|drive_folder",
                                     "event|listen",
                                     "event|unlisten",
                                     "event|emit",
                                     "autostart|enable",
                                     "autostart|disable",
                                     "autostart|is_enabled",
                                     "notification|show",
                                     "notification|is_permission_granted",
                                     "notification|request_permission",
                                     "opener|open_url",
                                     "opener|reveal_item",
                                     "opener|open_path"};
        // Each allowed name gets its own row, titled with the name itself, so a failure points at
        // the exact function.
        for (const QString& name : allowed)
            QTest::newRow(qPrintable(name)) << name << DesktopAccess::Allowed;
        // This check sits in the data function, so a mismatch fails before any row of names()
        // runs. It shows that the hand-written list above is exactly the allowed set.
        QCOMPARE(allowedDesktopFunctions(), allowed);

        // These names cover several cases. Some are state-changing functions under an allowed
        // prefix, such as window|show and window|set_size. Others are near misses of allowed
        // names: a capitalised function or prefix, a trailing space, a doubled separator, or an
        // empty function part. The rest use prefixes with no allowed functions, or carry a
        // separator with an empty or command-like prefix. Together they show that matching is
        // exact and case-sensitive.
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
        // Every name in the refused list is expected to map to DesktopAccess::Refused.
        for (const QString& name : refused)
            QTest::newRow(qPrintable(name)) << name << DesktopAccess::Refused;

        // Commands, known or not, are the command table's to answer.
        for (const char* name : {"check_mount", "quit_app", "nope", "Window", "window", "window.minimize", ""})
            QTest::newRow(qPrintable(QString("command ") + name)) << QString(name) << DesktopAccess::Command;
    }
    // Runs once per row from names_data(), checking the classification and, for refused names, the
    // refusal text.
    void names() {
        QFETCH(QString, name);
        QFETCH(DesktopAccess, access);
        // Compares the classification of the name with the row's expected value.
        QCOMPARE(desktopAccess(name), access);
        // Only refused rows check the text, because allowed names and commands produce no refusal.
        // The text embeds the name unchanged. For example, "window|minimize " gives "Command
        // window|minimize  not allowed by ACL", keeping its trailing space.
        if (access == DesktopAccess::Refused)
            QCOMPARE(notAllowedText(name), "Command " + name + " not allowed by ACL");
    }
};

// The test class is declared in this .cpp file with Q_OBJECT, so the moc output for it is included
// right after this line.
HALVORA_TEST_MAIN(TestDesktopAccess)
#include "test_desktop_access.moc"
