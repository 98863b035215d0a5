#pragma once

#include <QByteArray>
#include <QString>

namespace halvora::auth::oauth2 {

/// The secrets of one sign-in: the PKCE code verifier with its S256 challenge, and the state value
/// that ties the browser's redirect to this sign-in.
struct PkceValues {
    /// 32 random bytes, base64url without padding (43 characters).
    QString verifier;
    /// SHA-256 of the verifier's characters, base64url without padding.
    QString challenge;
    /// 16 random bytes, base64url without padding (22 characters).
    QString state;
};

/// Fresh values from the system's cryptographically secure generator.
PkceValues makePkceValues();

/// count bytes from the system's cryptographically secure generator, base64url without padding.
QString randomBase64Url(int count);

/// The S256 code challenge of a verifier.
QString codeChallengeS256(const QString& verifier);

} // namespace halvora::auth::oauth2
