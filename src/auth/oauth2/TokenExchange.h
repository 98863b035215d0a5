#pragma once

#include <chrono>
#include <expected>

#include <QString>
#include <QUrl>

#include "auth/oauth2/TokenHandOff.h"

namespace halvora::auth::oauth2 {

/// The exchange of an authorization code with its PKCE verifier.
struct TokenRequest {
    QUrl tokenEndpoint;
    QString clientId;
    /// Empty for a public client: then "client_id" goes into the body instead of a Basic header.
    QString clientSecret;
    QString code;
    QString codeVerifier;
    QString redirectUri;
};

/// POSTs the code to the token endpoint and reads the standard token response. Runs a local event
/// loop on the calling thread until the answer comes or the limit is reached.
/// @return the tokens, or one of "Server returned error response: " with the provider's error (and its
/// description after ": " when it gave one), "Request failed" (no answer: no connection, the limit,
/// a failed transfer), "Failed to parse server response" (an answer that is not a token response).
std::expected<TokenPair, QString> exchangeCode(const TokenRequest& request,
                                               std::chrono::milliseconds limit = std::chrono::seconds(30));

} // namespace halvora::auth::oauth2
