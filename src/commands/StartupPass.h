#pragma once

#include <expected>
#include <functional>
#include <optional>

#include <QString>

#include "commands/AccountCommands.h"
#include "commands/AccountList.h"
#include "commands/CommandContext.h"
#include "platform/Autostart.h"

namespace halvora::commands {

/// Reads one provider's list of drive records (provider: one of the providers' ids).
using AccountListReader = std::function<std::expected<AccountList, QString>(const QString& provider)>;

/// What the work at start needs besides the commands' context.
struct StartupWork {
    /// The start-at-login entry, enabled or brought up to date at every start; none: left alone.
    std::optional<platform::AutostartEntry> autostart;
    /// Where the lists of drive records come from.
    AccountListReader readList;
    /// check_auth. Tests wrap the product's to act at a chosen point of the pass.
    std::function<std::expected<bool, QString>(const CommandContext&, const QString& accountId)> checkAuth =
        &commands::checkAuth;
    /// Takes one line for the application's log; empty: standard error.
    std::function<void(const QString& line)> log;
};

/// Brings back the drive of every signed-in account after a start, as the cards would mount it:
/// the providers in the sidebar's order, then each list's records in order; for each record
/// check_auth, then check_mount, then a mount under its saved name (its "customName"), with the one
/// notification of a mount. A drive that check_mount finds already there (left by an earlier run)
/// is taken over instead: its engine is handed to the watchdog under the record's letter and name.
/// A list that cannot be read is logged and skipped, and never written. A drive that the user takes
/// down (an unmount or a logout) while the pass runs is left down. Blocks for as long as the mounts
/// take; needs context.driver.
void runAutoMountPass(const CommandContext& context, const StartupWork& work);

/// The work at every start, without any page: start at login is enabled or refreshed, then the
/// auto-mount pass runs, on a thread of its own. Returns at once; done, when given, is called on
/// that thread at the end.
void startStartupWork(CommandContext context, StartupWork work, std::function<void()> done = {});

/// Reads the lists from the core's record files below accountsDir (AccountRecords); never writes.
AccountListReader accountListFiles(const QString& accountsDir);

} // namespace halvora::commands
