#pragma once

#include <QString>
#include <QStringList>

namespace halvora::commands {

/// How a call from the page is treated before anything runs.
enum class DesktopAccess {
    /// A plain command name: it goes to the command table.
    Command,
    /// A desktop function the page may use.
    Allowed,
    /// A name under a reserved prefix that the page may not use: it is refused and nothing happens.
    Refused,
};

/// Sorts a call name. Every name with a "|" in it belongs to the desktop (window|, app|, event|,
/// autostart|, notification|, opener| and any other prefix such as webview|, tray| or process|); only
/// the listed functions are allowed, everything else under a prefix is refused. Command names never
/// hold a "|".
DesktopAccess desktopAccess(const QString& name);

/// Every desktop function the page may use, in a stable order.
const QStringList& allowedDesktopFunctions();

/// The failure text of a refused name.
QString notAllowedText(const QString& name);

} // namespace halvora::commands
