#pragma once

#include <functional>

#include <QJsonValue>
#include <QObject>
#include <QString>

#include "commands/CommandContext.h"

namespace halvora::commands {

/// The outcome of one command call: its JSON result, or the failure text shown to the user.
struct CommandReply {
    bool ok = false;
    /// The result when ok; otherwise the failure text as a JSON string.
    QJsonValue value;
};

/// Runs command calls from the page. Each call runs on a thread of its own; its reply is handed
/// back exactly once on the thread that owns the dispatcher.
class CommandDispatcher : public QObject {
    Q_OBJECT
public:
    explicit CommandDispatcher(CommandContext context, QObject* parent = nullptr);
    ~CommandDispatcher() override;

    void invoke(const QString& name, const QJsonValue& arguments, std::function<void(const CommandReply&)> onReply);

private:
    CommandContext m_context;
};

} // namespace halvora::commands
