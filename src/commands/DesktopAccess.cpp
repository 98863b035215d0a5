#include "commands/DesktopAccess.h"

#include <QSet>

namespace halvora::commands {

const QStringList& allowedDesktopFunctions() {
    // The page draws its own title bar and needs its window's buttons and state, facts about the
    // application, events, start at login, notifications and links. Showing, focusing, moving or
    // resizing the window, and making windows, webviews, tray icons or processes, are not here.
    static const QStringList names = {
        QStringLiteral("window|minimize"),
        QStringLiteral("window|maximize"),
        QStringLiteral("window|unmaximize"),
        QStringLiteral("window|toggle_maximize"),
        QStringLiteral("window|hide"),
        QStringLiteral("window|close"),
        QStringLiteral("window|start_dragging"),
        QStringLiteral("window|labels"),
        QStringLiteral("window|is_maximized"),
        QStringLiteral("window|is_minimized"),
        QStringLiteral("window|is_visible"),
        QStringLiteral("window|is_focused"),
        QStringLiteral("window|is_enabled"),
        QStringLiteral("window|is_fullscreen"),
        QStringLiteral("window|is_decorated"),
        QStringLiteral("window|is_resizable"),
        QStringLiteral("window|is_minimizable"),
        QStringLiteral("window|is_maximizable"),
        QStringLiteral("window|is_closable"),
        QStringLiteral("window|is_always_on_top"),
        QStringLiteral("window|title"),
        QStringLiteral("window|theme"),
        QStringLiteral("window|scale_factor"),
        QStringLiteral("window|inner_size"),
        QStringLiteral("window|outer_size"),
        QStringLiteral("window|inner_position"),
        QStringLiteral("window|outer_position"),
        QStringLiteral("window|current_monitor"),
        QStringLiteral("window|primary_monitor"),
        QStringLiteral("window|available_monitors"),
        QStringLiteral("window|cursor_position"),
        QStringLiteral("app|name"),
        QStringLiteral("app|version"),
        QStringLiteral("app|identifier"),
        QStringLiteral("app|platform"),
        QStringLiteral("app|has_tray"),
        QStringLiteral("app|drive_folder"),
        QStringLiteral("event|listen"),
        QStringLiteral("event|unlisten"),
        QStringLiteral("event|emit"),
        QStringLiteral("autostart|enable"),
        QStringLiteral("autostart|disable"),
        QStringLiteral("autostart|is_enabled"),
        QStringLiteral("notification|show"),
        QStringLiteral("notification|is_permission_granted"),
        QStringLiteral("notification|request_permission"),
        QStringLiteral("opener|open_url"),
        QStringLiteral("opener|reveal_item"),
        QStringLiteral("opener|open_path"),
    };
    return names;
}

DesktopAccess desktopAccess(const QString& name) {
    if (!name.contains(u'|'))
        return DesktopAccess::Command;
    static const QSet<QString> allowed(allowedDesktopFunctions().cbegin(), allowedDesktopFunctions().cend());
    return allowed.contains(name) ? DesktopAccess::Allowed : DesktopAccess::Refused;
}

QString notAllowedText(const QString& name) {
    return QStringLiteral("Command ") + name + QStringLiteral(" not allowed by ACL");
}

} // namespace halvora::commands
