#pragma once

#include <expected>
#include <functional>
#include <optional>

#include <QString>

#include "auth/oauth2/ConnectionMarker.h"
#include "commands/DriverLock.h"
#include "platform/DesktopNotification.h"

namespace halvora::commands {

/// What the account commands need besides the driver.
struct AccountSettings {
    oauth2::SecureStoreSettings markers;
    /// Where files that were not uploaded when their account logged out are moved to, in a folder
    /// per account.
    QString unsentDir;
    /// Where the notification's picture is looked for.
    QString resourceDir;
    std::optional<QString> currentDir;
    /// Shows a desktop notification; tests look at what would be shown.
    std::function<void(const platform::DesktopNotification&)> notify = [](const platform::DesktopNotification& n) {
        platform::showDesktopNotification(n);
    };
};

/// check_auth: whether the account's marker holds a value. Takes no lock.
/// @return the answer, or the store's text when the marker cannot be opened.
std::expected<bool, QString> checkAuth(const AccountSettings& settings, const QString& accountId);

/// logout: takes the drive down (it waits for uploads), moves files still not uploaded out of the
/// engine's cache and says where, then removes the marker and the remote. Failures are ignored.
/// @return "Logged out successfully".
QString logout(const AccountSettings& settings, DriverAccess& driver, const QString& accountId);

/// authenticate_mega: opens the marker, connects the account under the driver's lock, and marks it
/// connected when the engine could list it.
/// @return "Authenticated successfully", or the text to show ("ERR_2FA_REQUIRED" when a code is needed).
std::expected<QString, QString> authenticateMega(const AccountSettings& settings, DriverAccess& driver,
                                                 const QString& accountId, const QString& user, const QString& password,
                                                 const std::optional<QString>& twoFactor);

/// The notification that tells where an account's unsent files went.
struct UnsentNotice {
    QString title;
    QString body;
};
UnsentNotice unsentNotice(const QString& accountId, const QString& folder, int fileCount,
                          const QStringList& incompleteNames, int leftCount);

} // namespace halvora::commands
