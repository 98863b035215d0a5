#pragma once

#include <chrono>
#include <optional>

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>

#include "auth/oauth2/ProviderCatalogue.h"
#include "vfs/rclone/AccountIdentities.h"

namespace halvora::auth::oauth2 {

using vfs::rclone::AccountIdentity;

/// An HTTP answer.
struct FetchedAnswer {
    /// 0 when the request failed before any status came.
    int status = 0;
    QByteArray body;
};

/// Sends one request and waits for its whole answer at most limit, on a local event loop of the
/// calling thread. A POST has no body.
/// @return the answer whatever its status, or nothing when none came in time.
std::optional<FetchedAnswer> fetchWithin(const QNetworkRequest& request, bool post, std::chrono::milliseconds limit);

/// The account a provider's answer names: the text at idField (a number counts as its digits) and at
/// nameField, each a dotted path ("owner.user.id").
/// @return the identity, or nothing when there is no stable id; the name may be empty.
std::optional<AccountIdentity> identityFromAnswer(const QJsonObject& answer, const QString& idField,
                                                  const QString& nameField);

/// Asks the provider who signed in, with the new access token, within the lookup's wait. apiHostname
/// replaces the endpoint's host where the endpoint lies on the account's API host.
/// @return the identity, or nothing when the provider did not say in time (the sign-in counts anyway).
std::optional<AccountIdentity> lookupAccount(const QString& accessToken, const AccountLookupRequest& lookup,
                                             const QString& apiHostname = {});

} // namespace halvora::auth::oauth2
