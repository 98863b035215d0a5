#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "auth/oauth2/ProviderCatalogue.h"
#include "auth/oauth2/TokenHandOff.h"
#include "commands/CommandContext.h"
#include "commands/CommandTable.h"
#include "vfs/rclone/AccountIdentities.h"
#include "vfs/rclone/DriverLock.h"

namespace halvora::commands {

/// Where the new token of an account whose sign-in has expired comes from: the token object, one line
/// of JSON, as the account's "token" line holds it. This is the one place that chooses how an account
/// signs in again.
using TokenSource = std::function<std::expected<QString, QString>(
    const CommandContext& context, const QString& accountId, const auth::oauth2::ProviderEntry& entry)>;

/// The product's token source: a browser sign-in under the registration the account's remote already
/// uses: the engine's own when the remote has no client id, the catalogue's otherwise.
std::expected<QString, QString> signInThroughBrowser(const CommandContext& context, const QString& accountId,
                                                     const auth::oauth2::ProviderEntry& entry);

/// The refusal of a sign-in again as another account than the one the drive belongs to.
QString differentAccountText(const QString& providerLabel, const vfs::rclone::AccountIdentity& signedIn,
                             const vfs::rclone::AccountIdentity& kept);

/// sign_in_again: new tokens from source, then, under the driver's lock, only the "token" line of the
/// account's remote is replaced (a running engine picks it up by itself) and the drive is mounted on
/// the letter if its engine is not running. The provider is asked who signed in, with the new token;
/// an account other than the one kept for the drive is refused (differentAccountText) and nothing is
/// written. A drive without a kept identity, or a provider that does not say, accepts the token.
/// @return "Signed in again", or the failure text to show.
std::expected<QString, vfs::Failure> signInAgain(const CommandContext& context, DriverAccess& driver,
                                                 const vfs::AccountId& id, const vfs::DriveLetter& letter,
                                                 const std::optional<QString>& customName, const TokenSource& source);

/// The files of an account's drive that wait to be uploaded, as pending_uploads answers:
/// {"files": count, "bytes": their size, "unsentFolder": where a logout would move them}.
QJsonObject pendingUploadsOf(const CommandContext& context, const QString& accountId);

struct HealthBehaviour {
    TokenSource tokens = &signInThroughBrowser;
};

/// The rows of drive health: pending_uploads and sign_in_again.
std::vector<CommandRow> healthCommands(HealthBehaviour behaviour = {});

} // namespace halvora::commands
