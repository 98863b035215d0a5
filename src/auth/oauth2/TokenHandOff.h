#pragma once

#include <expected>
#include <optional>

#include <QString>

#include "auth/oauth2/ConnectionMarker.h"
#include "auth/oauth2/GraphSettings.h"
#include "auth/oauth2/ProviderCatalogue.h"
#include "commands/DriverLock.h"

namespace halvora::oauth2 {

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

/// The remote section of an account connected through the browser: header, type, client id and
/// secret, token, then the API host (pCloud Europe) or the drive (OneDrive) where there is one.
QString remoteSection(const QString& accountId, const ProviderEntry& entry, const TokenPair& tokens,
                      const std::optional<OneDriveDrive>& drive);

/// Everything the hand-off reaches besides the account and its tokens.
struct HandOffServices {
    /// The engine driver; its lock is taken after the marker has been set.
    commands::DriverAccess& driver;
    const SecureStoreSettings& markers;
    const GraphSettings& graph;
};

/// Turns a sign-in's tokens into the account's engine remote and marks the account connected.
/// The marker is set first and the remote written under the driver's lock; a OneDrive account's
/// drive is looked up in Graph first, and without it nothing is written and the hand-off fails.
/// When the remote cannot be written, a marker this hand-off set is removed again.
/// @return nothing, or the failure text to show.
std::expected<void, QString> handOffTokens(const QString& accountId, const ProviderEntry& entry,
                                           const TokenPair& tokens, const HandOffServices& services);

} // namespace halvora::oauth2
