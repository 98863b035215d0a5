#pragma once

#include <expected>
#include <functional>
#include <optional>

#include <QJsonObject>
#include <QString>

#include "auth/oauth2/ConnectionMarker.h"
#include "auth/oauth2/GraphSettings.h"
#include "auth/oauth2/ProviderCatalogue.h"
#include "vfs/rclone/AccountIdentities.h"
#include "vfs/rclone/DriverLock.h"

namespace halvora::auth::oauth2 {

/// The tokens a sign-in produced.
struct TokenPair {
    QString accessToken;
    /// Empty when the provider sent none (pCloud never does).
    QString refreshToken;
};

/// The signed-in user's default OneDrive drive.
struct OneDriveDrive {
    QString id;
    QString type;
    /// Graph's whole answer: its owner is the signed-in user.
    QJsonObject answer{};
};

/// Asks Microsoft Graph for the signed-in user's default drive ("/v1.0/me/drive").
/// @return its id and type, or nothing when there is no answer in time, the body is not a JSON
/// object, or "id" or "driveType" is missing or not a string (an error object, for one).
std::optional<OneDriveDrive> lookupOneDriveDrive(const QString& accessToken, const GraphSettings& settings);

/// The "token" value of a remote: compact JSON with access_token, refresh_token, token_type and
/// expiry. The expiry lies in the past so that the engine refreshes before first use; without a
/// refresh token it is the zero time, which the engine reads as "never expires", since an expired
/// token without refresh token is refused.
QString tokenObject(const TokenPair& tokens);

/// A token as the engine's own sign-in printed it.
struct EngineToken {
    /// The token object, one line of JSON, as the engine keeps it.
    QString token;
    /// The API host the account must be reached at (pCloud); empty when the engine gave none.
    QString hostname;
};

/// The remote section of an account connected through the browser: header, type, client id and
/// secret (only when the entry has a client id: without them the engine refreshes under its own
/// registration), the token (a token object), then the API host (pCloud) or the drive (OneDrive)
/// where there is one.
/// @return the section, or the text naming a value the engine would not read back unchanged.
std::expected<QString, QString> remoteSection(const QString& accountId, const ProviderEntry& entry,
                                              const QString& token, const std::optional<OneDriveDrive>& drive);

/// Everything the hand-off reaches besides the account and its tokens.
struct HandOffServices {
    /// The engine driver; its lock is taken after the marker has been set.
    vfs::rclone::DriverAccess& driver;
    const SecureStoreSettings& markers;
    const GraphSettings& graph;
    /// Keeps who signed in to the account, or forgets it (nothing): where the account's record is.
    std::function<std::expected<void, QString>(const QString& accountId,
                                               const std::optional<vfs::rclone::AccountIdentity>& identity)>
        keepIdentity;
};

/// Turns a sign-in's tokens into the account's engine remote and marks the account connected.
/// The marker is set first and the remote written under the driver's lock; a OneDrive account's
/// drive is looked up in Graph first, and without it nothing is written and the hand-off fails.
/// When the remote cannot be written, a marker this hand-off set is removed again.
/// The provider is asked who signed in (OneDrive's drive answer says it), within the entry's wait
/// and before the lock is taken; with the remote, the answer is handed to the services' keeper, and
/// an account the provider did not name keeps none. The sign-in counts without that answer.
/// @return nothing, or the failure text to show.
std::expected<void, QString> handOffTokens(const QString& accountId, const ProviderEntry& entry,
                                           const TokenPair& tokens, const HandOffServices& services);

/// The same for a token the engine's own sign-in gave: the remote gets no client id and secret, the
/// token as the engine printed it, and the API host the engine named (pCloud). OneDrive's drive is
/// looked up with the token's access token.
std::expected<void, QString> handOffEngineToken(const QString& accountId, const ProviderEntry& entry,
                                                const EngineToken& token, const HandOffServices& services);

} // namespace halvora::auth::oauth2
