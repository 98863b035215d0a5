#pragma once

#include <functional>
#include <initializer_list>
#include <vector>

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "commands/CommandArguments.h"

namespace halvora::commands {

struct CommandReply;

/// How a call from the page is treated before anything runs.
enum class DesktopAccess {
    /// A plain command name: it goes to the command table.
    Command,
    /// A desktop function the page may use.
    Allowed,
    /// A name under a reserved prefix that the page may not use: it is refused and nothing happens.
    Refused,
};

/// Whether a call name belongs to the desktop: every name with a "|" in it does (window|, app|, event|,
/// autostart|, notification|, opener| and any other prefix such as webview|, tray| or process|).
/// Command names never hold a "|".
bool isDesktopName(const QString& name);

/// The failure text of a refused name.
QString notAllowedText(const QString& name);

/// How a desktop function answers: once, with a value or a failure text.
using DesktopReply = std::function<void(const CommandReply&)>;

/// The body of a desktop function; it calls reply exactly once.
using DesktopHandler = std::function<void(const CommandArguments& arguments, DesktopReply reply)>;

/// One desktop function the page may use.
struct DesktopRow {
    /// The full name, area first: "window|minimize".
    QString name;
    /// Decoded in this order; only the first failing one is reported.
    std::vector<Argument> arguments;
    DesktopHandler handler;
};

/// The desktop functions the page may use, by exact (case-sensitive) name: the rows are the allow-list.
/// Each area (window, app, event, ...) owns its rows; the table is assembled from them.
class DesktopTable {
public:
    /// The rows of several areas, in the order given. A name may appear only once.
    DesktopTable(std::initializer_list<std::vector<DesktopRow>> areas);

    /// Sorts a call name: commands, the rows' names, and everything else under a prefix (refused).
    DesktopAccess access(const QString& name) const;
    /// The rows' names, in table order.
    QStringList names() const;
    const std::vector<DesktopRow>& rows() const { return m_rows; }

    /// Runs a desktop function: a name without a row is refused with notAllowedText(), arguments
    /// that cannot be decoded with the decoder's text; otherwise the row's handler replies.
    void call(const QString& name, const QJsonValue& arguments, const DesktopReply& reply) const;

private:
    std::vector<DesktopRow> m_rows;
};

} // namespace halvora::commands
