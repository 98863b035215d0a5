#pragma once

#include <functional>
#include <memory>

#include <QJsonValue>
#include <QObject>
#include <QString>

#include "commands/CommandContext.h"
#include "commands/CommandTable.h"
#include "vfs/Failure.h"

namespace halvora::commands {

/// The outcome of one command call: its JSON result, or the failure text shown to the user and the
/// failure's kind.
struct CommandReply {
    bool ok = false;
    /// The result when ok; otherwise the failure text as a JSON string.
    QJsonValue value;
    /// What kind of failure it is, when not ok.
    vfs::FailureKind kind = vfs::FailureKind::Other;
};

/// Runs command calls from the page. Each call runs on a thread of its own; its reply is handed
/// back exactly once on the thread that owns the dispatcher.
class CommandDispatcher : public QObject {
    Q_OBJECT
public:
    /// Serves the product's command table.
    explicit CommandDispatcher(CommandContext context, QObject* parent = nullptr);
    CommandDispatcher(CommandContext context, CommandTable table, QObject* parent = nullptr);
    /// Replies of calls still running are dropped; the calls themselves run to their end.
    ~CommandDispatcher() override;

    /// Calls a command. Returns at once; onReply is called later, exactly once, on this object's thread
    /// (never when the dispatcher is destroyed first). Commands that use the engine driver from their
    /// start take their place in its queue here, so they get the driver in call order.
    void invoke(const QString& name, const QJsonValue& arguments, std::function<void(const CommandReply&)> onReply);

    /// Where the calls' threads leave their replies (defined with the dispatcher's code).
    class Mailbox;

private:
    CommandContext m_context;
    std::shared_ptr<const CommandTable> m_table;
    std::shared_ptr<Mailbox> m_mailbox;
};

} // namespace halvora::commands
