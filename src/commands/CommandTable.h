#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include <QJsonValue>
#include <QString>

#include "commands/CommandArguments.h"
#include "commands/CommandContext.h"
#include "commands/DriverLock.h"

namespace halvora::commands {

/// When a command needs the engine driver.
enum class DriverUse {
    /// Never: it answers while others hold the driver.
    None,
    /// From its start: its place in the driver's queue is taken when it is called, so such commands
    /// get the driver in call order.
    AtStart,
    /// Only late in its run: its place is taken when it asks for the driver.
    WhenAsked,
};

/// A command's JSON result, or the failure text shown to the user.
using CommandResult = std::expected<QJsonValue, QString>;

/// The body of a command. driver is null for commands that do not use the driver.
using CommandHandler = std::function<CommandResult(const CommandContext& context, const CommandArguments& arguments,
                                                   DriverAccess* driver)>;

/// One row of the command table.
struct CommandSpec {
    QString name;
    /// Decoded in this order; only the first failing one is reported.
    std::vector<ArgumentSpec> arguments;
    DriverUse driver = DriverUse::None;
    CommandHandler handler;
};

/// The commands the page can call, by exact (case-sensitive) name.
class CommandTable {
public:
    explicit CommandTable(std::vector<CommandSpec> commands);

    /// The command of this name, or null.
    const CommandSpec* find(const QString& name) const;
    const std::vector<CommandSpec>& commands() const { return m_commands; }

private:
    std::vector<CommandSpec> m_commands;
};

/// The behaviour behind the commands that have one. The defaults are the product's; tests put fakes in.
struct CommandHandlers {
    std::function<std::expected<QString, QString>(const CommandContext&, DriverAccess&, const QString& accountId,
                                                  const QString& letter, const std::optional<QString>& customName)>
        mountDrive;
    std::function<QString(const CommandContext&, DriverAccess&, const QString& accountId)> unmountDrive;
    std::function<bool(const CommandContext&, const QString& letter)> checkMount;

    /// The product's handlers.
    static CommandHandlers defaults();
};

/// The table of all eight commands with the given behaviour.
CommandTable makeCommandTable(CommandHandlers handlers = CommandHandlers::defaults());

} // namespace halvora::commands
