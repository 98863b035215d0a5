#pragma once

#include <expected>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace halvora::auth::oauth2 {

/// A text in application/x-www-form-urlencoded form: ASCII letters, digits and "*-._" stay, a space
/// becomes "+", every other byte of its UTF-8 form is percent-encoded.
QByteArray formEncode(const QString& text);

/// name=value pairs joined by "&", each side form-encoded, in the given order.
QByteArray formEncodePairs(const QList<std::pair<QString, QString>>& pairs);

/// The pairs of an application/x-www-form-urlencoded text in their order: "+" is read as a space,
/// percent-encodings are decoded, the bytes are read as UTF-8.
QList<std::pair<QString, QString>> formDecodePairs(const QByteArray& encoded);

/// Parses an absolute URL strictly.
/// @return the URL, or the parser's text saying what is wrong with it.
std::expected<QUrl, QString> parseAbsoluteUrl(const QString& text);

/// @return nothing when url is a valid absolute URL, else the parser's text saying what is wrong.
std::expected<void, QString> checkAbsoluteUrl(const QUrl& url);

/// What the browser is sent to.
struct AuthorizationRequest {
    QUrl authorizationEndpoint;
    QString clientId;
    QString state;
    QString codeChallenge;
    QString redirectUri;
    /// Sent joined by single spaces; no "scope" pair when empty.
    QStringList scopes;
};

/// The authorization endpoint with the request's pairs appended to whatever query it already has:
/// response_type, client_id, state, code_challenge, code_challenge_method, redirect_uri, scope (when
/// there are scopes), prompt, access_type, token_access_type.
/// @return the URL, or the parser's text when the endpoint is not an absolute URL.
std::expected<QUrl, QString> authorizationUrl(const AuthorizationRequest& request);

} // namespace halvora::auth::oauth2
