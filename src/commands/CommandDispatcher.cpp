#include "commands/CommandDispatcher.h"

#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace halvora::commands {

/// Where worker threads leave their replies. The dispatcher closes it when it is destroyed; posting
/// and closing exclude each other, so no reply is posted to a dispatcher that is being torn down, and
/// one posted just before is discarded with the dispatcher's pending events.
class CommandDispatcher::Mailbox {
public:
    explicit Mailbox(CommandDispatcher* owner)
        : m_owner(owner) {}

    void post(std::function<void(const CommandReply&)> onReply, CommandReply reply) {
        std::lock_guard guard(m_mutex);
        if (!m_owner)
            return;
        QMetaObject::invokeMethod(
            m_owner, [onReply = std::move(onReply), reply = std::move(reply)] { onReply(reply); },
            Qt::QueuedConnection);
    }

    void close() {
        std::lock_guard guard(m_mutex);
        m_owner = nullptr;
    }

private:
    std::mutex m_mutex;
    CommandDispatcher* m_owner;
};

namespace {

CommandReply failure(const vfs::Failure& why) {
    return {false, QJsonValue(why.text), why.kind};
}

/// Decodes the arguments and runs the command's body, on the call's own thread. A reserved place in the
/// driver's queue that the body does not use is given up when this returns.
CommandReply run(const CommandRow& command, const CommandContext& context, const QJsonValue& arguments,
                 std::optional<DriverLock::Ticket> ticket) {
    auto decoded = decodeArguments(command.name, command.arguments, arguments);
    if (!decoded)
        return failure(decoded.error());

    std::optional<DriverAccess> driver;
    if (command.driver != DriverUse::None) {
        // The application registers the driver before it serves any command.
        if (!context.driver)
            return failure(QStringLiteral("The storage engine is not ready, so %1 cannot run.").arg(command.name));
        driver.emplace(*context.driver, std::move(ticket));
    }

    try {
        CommandResult result = command.handler(context, *decoded, driver ? &*driver : nullptr);
        if (!result)
            return failure(result.error());
        return {true, *result};
    } catch (const std::exception& error) {
        return failure(QStringLiteral("Command %1 failed: %2").arg(command.name, QString::fromLocal8Bit(error.what())));
    }
}

/// Everything one call needs on its thread.
struct Call {
    std::shared_ptr<const CommandTable> table; // keeps command alive
    const CommandRow* command;
    CommandContext context;
    QJsonValue arguments;
    std::optional<DriverLock::Ticket> ticket;
    std::function<void(const CommandReply&)> onReply;
    std::shared_ptr<CommandDispatcher::Mailbox> mailbox;
};

} // namespace

CommandDispatcher::CommandDispatcher(CommandContext context, QObject* parent)
    : CommandDispatcher(std::move(context), makeCommandTable(), parent) {}

CommandDispatcher::CommandDispatcher(CommandContext context, CommandTable table, QObject* parent)
    : QObject(parent)
    , m_context(std::move(context))
    , m_table(std::make_shared<const CommandTable>(std::move(table)))
    , m_mailbox(std::make_shared<Mailbox>(this)) {}

CommandDispatcher::~CommandDispatcher() {
    m_mailbox->close();
}

void CommandDispatcher::invoke(const QString& name, const QJsonValue& arguments,
                               std::function<void(const CommandReply&)> onReply) {
    const CommandRow* command = m_table->find(name);
    if (!command) {
        QMetaObject::invokeMethod(
            this,
            [onReply = std::move(onReply), reply = failure(QStringLiteral("Command %1 not found").arg(name))] {
                onReply(reply);
            },
            Qt::QueuedConnection);
        return;
    }

    auto call = std::make_shared<Call>(
        Call{m_table, command, m_context, arguments, std::nullopt, std::move(onReply), m_mailbox});
    if (command->driver == DriverUse::AtStart && m_context.driver)
        call->ticket.emplace(m_context.driver->reserve());

    try {
        // A thread per call: commands block for long (child processes, a browser sign-in), and a pool
        // of fixed size would let them starve the quick ones.
        std::thread([call] {
            CommandReply reply = run(*call->command, call->context, call->arguments, std::move(call->ticket));
            call->ticket.reset();
            call->mailbox->post(std::move(call->onReply), std::move(reply));
        }).detach();
    } catch (const std::system_error& error) {
        call->ticket.reset();
        m_mailbox->post(
            std::move(call->onReply),
            failure(
                QStringLiteral("Command %1 could not be started: %2").arg(name, QString::fromLocal8Bit(error.what()))));
    }
}

} // namespace halvora::commands
