#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "commands/CommandContext.h"
#include "commands/CommandTable.h"
#include "platform/DesktopNotification.h"
#include "vfs/AccountId.h"
#include "vfs/Failure.h"
#include "vfs/rclone/DriverLock.h"

namespace halvora::commands {

/// Shows a desktop notification.
using Notifier = std::function<void(const platform::DesktopNotification&)>;

/// check_auth: whether the account's marker holds a value. Takes no lock.
/// @return the answer, or the store's text when the marker cannot be opened.
std::expected<bool, QString> checkAuth(const CommandContext& context, const QString& accountId);

/// logout: takes the drive down (which waits for uploads), moves files still not uploaded out of
/// the engine's cache into the unsent folder and says where, then removes the remote and the
/// marker. Each step is checked; a failed one ends the logout there, so a drive that stays up keeps
/// its remote and a remote that stays keeps its marker. notify shows the notification; empty: the
/// desktop's.
/// @return "Logged out successfully", or a text naming what is left and what to do.
std::expected<QString, QString> logout(const CommandContext& context, DriverAccess& driver, const vfs::AccountId& id,
                                       const Notifier& notify = {});

/// authenticate_mega: opens the marker, connects the account under the driver's lock, and marks it
/// connected when the engine could list it. Where no secure store can be used nothing is written.
/// @return "Authenticated successfully", or the failure (NeedsSecondFactor when a code is needed).
std::expected<QString, vfs::Failure> authenticateMega(const CommandContext& context, DriverAccess& driver,
                                                      const QString& accountId, const QString& user,
                                                      const QString& password, const std::optional<QString>& twoFactor);

/// The notification that tells where an account's unsent files went.
struct UnsentNotice {
    QString title;
    QString body;
};
UnsentNotice unsentNotice(const QString& accountId, const QString& folder, int fileCount,
                          const QStringList& incompleteNames, int leftCount);

/// The behaviour behind the account commands. The product's is the functions above; tests put fakes in.
struct AccountBehaviour {
    std::function<std::expected<bool, QString>(const CommandContext&, const QString& accountId)> checkAuth =
        &commands::checkAuth;
    std::function<std::expected<QString, QString>(const CommandContext&, DriverAccess&, const vfs::AccountId& id)>
        logout = [](const CommandContext& context, DriverAccess& driver, const vfs::AccountId& id) {
            return commands::logout(context, driver, id);
        };
    std::function<std::expected<QString, vfs::Failure>(const CommandContext&, DriverAccess&, const QString& accountId,
                                                       const QString& user, const QString& password,
                                                       const std::optional<QString>& twoFactor)>
        authenticateMega = &commands::authenticateMega;
};

/// The rows of an account's state: check_auth, logout and authenticate_mega.
std::vector<CommandRow> accountCommands(AccountBehaviour behaviour = {});

} // namespace halvora::commands
