#pragma once

#include <functional>
#include <vector>

#include <QJsonValue>
#include <QString>
#include <QStringList>

#include "commands/CommandArguments.h"
#include "commands/RowTable.h"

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
class DesktopTable : public RowTable<DesktopRow> {
public:
    using RowTable::RowTable;

    /// Sorts a call name: commands, the rows' names, and everything else under a prefix (refused).
    DesktopAccess access(const QString& name) const;

    /// Runs a desktop function: a name without a row is refused with notAllowedText(), arguments
    /// that cannot be decoded with the decoder's text; otherwise the row's handler replies.
    void call(const QString& name, const QJsonValue& arguments, const DesktopReply& reply) const;
};

} // namespace halvora::commands
