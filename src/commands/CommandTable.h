#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include <QJsonValue>
#include <QString>

#include "commands/CommandArguments.h"
#include "commands/CommandContext.h"
#include "commands/RowTable.h"
#include "vfs/DriveLetter.h"
#include "vfs/Failure.h"
#include "vfs/rclone/DriverLock.h"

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

/// A command's JSON result, or its failure: the text shown to the user, and its kind.
using CommandResult = std::expected<QJsonValue, vfs::Failure>;

/// A command's result from what its behaviour gave: the value as JSON, or the failure unchanged (a
/// text alone is a failure of no particular kind).
template <typename T, typename E> CommandResult commandResult(const std::expected<T, E>& result) {
    if (!result)
        return std::unexpected(vfs::Failure(result.error()));
    return QJsonValue(*result);
}

/// The body of a command. driver is null for commands that do not use the driver.
using CommandHandler = std::function<CommandResult(const CommandContext& context, const CommandArguments& arguments,
                                                   DriverAccess* driver)>;

/// One row of the command table.
struct CommandRow {
    QString name;
    /// Decoded in this order; only the first failing one is reported.
    std::vector<Argument> arguments;
    DriverUse driver = DriverUse::None;
    CommandHandler handler;
};

/// What a command on an account's drive does, given the account's checked id, the drive letter and the
/// custom name: the success text, or the failure.
using DriveAction = std::function<std::expected<QString, vfs::Failure>(
    const CommandContext& context, DriverAccess& driver, const vfs::AccountId& accountId,
    const vfs::DriveLetter& letter, const std::optional<QString>& customName)>;

/// The row of a command on an account's drive that uses the driver: its arguments are "provider" (an
/// account id), "letter" and "customName", decoded in that order. A letter or a custom name that the
/// caller leaves out (or sends as null) is taken from the account's record.
CommandRow driveRow(const QString& name, DriverUse use, DriveAction action);

/// The body of a command whose behaviour this version does not have: it still decodes its
/// arguments, then says so instead of pretending.
CommandHandler notAvailable(const QString& sentence);

/// The commands the page can call, by exact (case-sensitive) name.
class CommandTable : public RowTable<CommandRow> {
public:
    using RowTable::RowTable;
};

/// The product's table: sign-in, drives, accounts and the application, with their real behaviour.
CommandTable makeCommandTable();

} // namespace halvora::commands
