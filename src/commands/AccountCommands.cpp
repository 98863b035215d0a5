/*
 * Carries out the account commands check_auth, logout and authenticate_mega, and puts them into
 * command rows. Each function reads the application settings through the CommandContext. checkAuth
 * only reads the connection marker; logout and authenticate_mega take the driver's lock and work
 * through the manager it returns. logout runs its checked steps in a fixed order: unmount, then
 * move unsent files, delete the remote, forget the identity, and finally remove the marker. A step
 * that fails returns at once, so the rest can be done by logging out again. accountCommands moves
 * the functions of an AccountBehaviour into the rows' lambdas, which lets tests swap them.
 */
#include "commands/AccountCommands.h"

#include <QDir>
#include <QFileInfo>

#include "commands/DriveRecord.h"
#include "commands/MountToast.h"
#include "platform/DesktopNotification.h"
#include "vfs/AccountId.h"
#include "vfs/Providers.h"
#include "vfs/rclone/EngineInfo.h"
#include "vfs/rclone/MegaConnection.h"
#include "vfs/rclone/MountSettings.h"
#include "vfs/rclone/UnsentFiles.h"

namespace halvora::commands {

// An error from opening the marker becomes the command's error text. An opened marker with no
// value, or with an empty one, answers false.
std::expected<bool, QString> checkAuth(const CommandContext& context, const QString& accountId) {
    const auto marker = auth::oauth2::ConnectionMarker::open(accountId, context.settings->secureStore);
    if (!marker)
        return std::unexpected(marker.error());
    // Opening read the value; the value itself is never compared.
    return marker->valueWhenOpened().has_value() && !marker->valueWhenOpened()->isEmpty();
}

// With fileCount 0 the body starts empty, and the sentences added later begin with a space;
// trimmed() removes it. Example: 2 files moved, none partial and 1 left give "2 files were not
// uploaded before logging out. They are in <folder>. 1 file could not be moved and stay in the
// engine's cache; log in again to upload them."
UnsentNotice unsentNotice(const QString& accountId, const QString& folder, int fileCount,
                          const QStringList& incompleteNames, int leftCount) {
    UnsentNotice notice;
    notice.title = QStringLiteral("Files kept from %1").arg(accountId);
    // The folder is shown with the platform's separators, since the user reads it.
    const QString where = QDir::toNativeSeparators(folder);
    if (fileCount == 1)
        notice.body = QStringLiteral("1 file was not uploaded before logging out. It is in %1.").arg(where);
    else if (fileCount > 1)
        notice.body = QStringLiteral("%1 files were not uploaded before logging out. They are in %2.")
                          .arg(QString::number(fileCount), where);
    if (!incompleteNames.isEmpty())
        notice.body += QStringLiteral(" Only partly saved: %1.").arg(incompleteNames.join(QStringLiteral(", ")));
    if (leftCount > 0)
        notice.body += QStringLiteral(" %1 could not be moved and stay in the engine's cache; log in again to "
                                      "upload them.")
                           .arg(leftCount == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(leftCount));
    notice.body = notice.body.trimmed();
    return notice;
}

std::expected<QString, QString> logout(const CommandContext& context, DriverAccess& driver, const vfs::AccountId& id,
                                       const Notifier& notify) {
    const QString& accountId = id.text;
    const AppSettings& settings = *context.settings;
    // Every engine step below goes through this manager, from the unmount to the remote's
    // deletion.
    const auto manager = driver.lock();
    // Each step is checked, and a failure stops the logout, with what was done so far kept: the sign-in
    // goes last, so that a logout that stopped can be pressed again.

    // Unmounting lets the engine upload what was written through the drive, for a while. An engine
    // that still runs reads the remote and its cache: both are left alone.
    if (const auto down = manager->unmountAndCheck(accountId); !down)
        return std::unexpected(QStringLiteral("Could not log out of %1: its drive could not be taken down (%2). "
                                              "Nothing was removed. Close the programs that use the drive, then "
                                              "log out again.")
                                   .arg(accountId, down.error()));

    // What is still not uploaded would be stranded in the cache of a remote that no longer exists.
    const vfs::rclone::UnsentFiles unsent =
        vfs::rclone::moveUnsentFiles(vfs::rclone::engineCacheDir(manager->mountSettings(), accountId),
                                QDir(settings.unsentDir).filePath(vfs::rclone::accountFileName(accountId)),
                                vfs::rclone::engineCacheBase(manager->mountSettings()));
    // A notice is shown only when files were moved or had to be left behind; a clean cache shows
    // nothing.
    if (!unsent.moved.isEmpty() || !unsent.left.isEmpty()) {
        QStringList incomplete;
        // Only the names of moved files that were partly saved are listed, without their folders.
        for (const vfs::rclone::UnsentFile& file : unsent.moved) {
            if (file.incomplete)
                incomplete << QFileInfo(file.path).fileName();
        }
        const UnsentNotice notice =
            unsentNotice(accountId, unsent.folder, int(unsent.moved.size()), incomplete, int(unsent.left.size()));
        // The picture depends on the account's provider and is looked for in the engine's resource
        // folder.
        const platform::DesktopNotification notification{QStringLiteral("Halvora"), notice.title, notice.body,
                                                         toastPicturePath(settings.engine.resourceDir, id.providerId)};
        // An empty Notifier falls back to the desktop's own notification. A caller such as a test
        // can pass one that only records what would be shown.
        if (notify)
            notify(notification);
        else
            platform::showDesktopNotification(notification);
    }

    // The remote's section holds the account's token or password.
    if (const auto removed = manager->deleteRemote(accountId); !removed) {
        // The reason is given a closing full stop if it lacks one, because it sits mid-sentence
        // before the advice that follows.
        QString reason = removed.error();
        if (!reason.endsWith(QLatin1Char('.')))
            reason += QLatin1Char('.');
        return std::unexpected(
            QStringLiteral("Could not log out of %1: its sign-in (token or password) is still in the configuration "
                           "file %2. %3 Log out again, or remove the section [%1] from that file yourself.")
                .arg(accountId, QDir::toNativeSeparators(manager->configPath()), reason));
    }

    // Who signed in is forgotten with the sign-in.
    if (const auto forgotten = accountRecordsOf(settings).keepIdentity(accountId, std::nullopt); !forgotten)
        return std::unexpected(QStringLiteral("Could not log out of %1 completely: its sign-in was removed, but the "
                                              "name of its account is still kept (%2). Log out again.")
                                   .arg(accountId, forgotten.error()));

    // The marker goes last: while it is there the account still shows as connected.
    const auto marker = auth::oauth2::ConnectionMarker::open(accountId, settings.secureStore);
    // By this point the remote and the identity are already gone; only the marker keeps the
    // account showing as connected.
    if (!marker)
        return std::unexpected(QStringLiteral("Could not log out of %1 completely: its sign-in was removed, but the "
                                              "secure store could not be reached to forget the account (%2). Log "
                                              "out again once it can be reached.")
                                   .arg(accountId, marker.error()));
    // Only a marker that held some value when it was opened is removed. One that held none counts
    // as already forgotten, and the logout succeeds.
    if (marker->valueWhenOpened()) {
        if (const auto forgotten = marker->remove(); !forgotten)
            return std::unexpected(QStringLiteral("Could not log out of %1 completely: its sign-in was removed, but "
                                                  "the secure store still marks it as connected (%2). Log out again.")
                                       .arg(accountId, forgotten.error()));
    }
    return QStringLiteral("Logged out successfully");
}

// The steps run in order: check the engine, open the marker, take the lock and connect, then set
// the marker. A failure returns at once, so an account whose connection failed is never marked
// connected.
std::expected<QString, vfs::Failure> authenticateMega(const CommandContext& context, DriverAccess& driver,
                                                      const QString& accountId, const QString& user,
                                                      const QString& password,
                                                      const std::optional<QString>& twoFactor) {
    // An engine that cannot connect Mega is found out before anything is written or typed in vain.
    if (context.driver) {
        // This check is skipped when the context has no driver.
        if (auto usable = vfs::rclone::checkEngine(context.driver->enginePath(), vfs::findProvider(u"mega")); !usable)
            return std::unexpected(usable.error());
    }
    // Where the store cannot be used, nothing is written at all.
    const auto marker = auth::oauth2::ConnectionMarker::open(accountId, context.settings->secureStore);
    if (!marker)
        return std::unexpected(marker.error());
    // The lock is taken only after the store has opened, so a store that cannot be used returns
    // before the driver is touched.
    const auto manager = driver.lock();
    // The connection's failure is returned unchanged, including the case where a second factor is
    // needed.
    if (auto connected = vfs::rclone::connectMega(*manager, accountId, user, password, twoFactor); !connected)
        return std::unexpected(connected.error());
    // The marker is set to the marker's own kConnected value. If setting it fails, that failure is
    // returned even though the engine connection was made.
    if (auto set = marker->set(QString(auth::oauth2::ConnectionMarker::kConnected)); !set)
        return std::unexpected(set.error());
    return QStringLiteral("Authenticated successfully");
}

// Each row holds a command name, its arguments with their types, how it uses the driver, and a
// lambda that turns the behaviour's result into a CommandResult. Each behaviour function is moved
// into the capture of its own lambda.
std::vector<CommandRow> accountCommands(AccountBehaviour behaviour) {
    using enum ArgumentType;
    const QString provider = QStringLiteral("provider");
    const QString user = QStringLiteral("user");
    const QString pass = QStringLiteral("pass");
    const QString twoFactor = QStringLiteral("twoFactor");
    std::vector<CommandRow> rows;

    // check_auth uses DriverUse::None and ignores the driver pointer it is given.
    rows.push_back(
        {QStringLiteral("check_auth"),
         {{provider, AccountId}},
         DriverUse::None,
         [=, check = std::move(behaviour.checkAuth)](const CommandContext& context, const CommandArguments& arguments,
                                                     DriverAccess*) -> CommandResult {
             return commandResult(check(context, arguments.text(provider)));
         }});

    rows.push_back(
        {QStringLiteral("logout"),
         {{provider, AccountId}},
         DriverUse::AtStart,
         [=, logOut = std::move(behaviour.logout)](const CommandContext& context, const CommandArguments& arguments,
                                                   DriverAccess* driver) -> CommandResult {
             // logout gets the provider argument as a parsed AccountId; the other two commands
             // read it as text.
             return commandResult(logOut(context, *driver, arguments.accountId(provider)));
         }});

    rows.push_back({QStringLiteral("authenticate_mega"),
                    {{provider, AccountId}, {user, Text}, {pass, Text}, {twoFactor, OptionalText}},
                    DriverUse::AtStart,
                    [=, connect = std::move(behaviour.authenticateMega)](const CommandContext& context,
                                                                         const CommandArguments& arguments,
                                                                         DriverAccess* driver) -> CommandResult {
                        // twoFactor is OptionalText, so an absent code reaches the behaviour as an
                        // empty std::optional.
                        return commandResult(connect(context, *driver, arguments.text(provider), arguments.text(user),
                                                     arguments.text(pass), arguments.optionalText(twoFactor)));
                    }});

    return rows;
}

} // namespace halvora::commands
