/*
 * Writes and reads application/x-www-form-urlencoded text and builds the browser's authorization
 * URL. formEncode and formEncodePairs write the encoded text, and formDecodePairs reads it back in
 * order. checkAbsoluteUrl rejects invalid or scheme-less URLs for parseAbsoluteUrl and
 * authorizationUrl. authorizationUrl then appends its pairs to the endpoint's own query.
 */
#include "auth/oauth2/AuthorizationRequest.h"

namespace halvora::auth::oauth2 {

QByteArray formEncode(const QString& text) {
    // toPercentEncoding keeps the unreserved set, which has "~" but not "*"; the form set is the other
    // way round. The space is kept here and turned into "+" afterwards.
    QByteArray encoded = QUrl::toPercentEncoding(text, "* ", "~");
    // A "+" in the input was already encoded as %2B, so only real spaces become "+".
    encoded.replace(' ', '+');
    return encoded;
}

QByteArray formEncodePairs(const QList<std::pair<QString, QString>>& pairs) {
    QByteArray encoded;
    for (const auto& [name, value] : pairs) {
        if (!encoded.isEmpty())
            encoded += '&';
        encoded += formEncode(name) + '=' + formEncode(value);
    }
    return encoded;
}

QList<std::pair<QString, QString>> formDecodePairs(const QByteArray& encoded) {
    const auto decode = [](QByteArray part) {
        // "+" is turned into a space before percent-decoding, so an encoded %2B stays a plus:
        // "a+b%2B" reads as "a b+".
        part.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    };
    QList<std::pair<QString, QString>> pairs;
    for (const QByteArray& piece : encoded.split('&')) {
        // Empty pieces, such as those from "&&" or a trailing "&", are skipped.
        if (piece.isEmpty())
            continue;
        // Only the first "=" splits a piece, so "k=a=b" gives the value "a=b". A piece with no "="
        // gets an empty value.
        const qsizetype equals = piece.indexOf('=');
        if (equals < 0)
            pairs.append({decode(piece), QString()});
        else
            pairs.append({decode(piece.left(equals)), decode(piece.mid(equals + 1))});
    }
    return pairs;
}

std::expected<QUrl, QString> parseAbsoluteUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    if (auto absolute = checkAbsoluteUrl(url); !absolute)
        return std::unexpected(absolute.error());
    return url;
}

std::expected<void, QString> checkAbsoluteUrl(const QUrl& url) {
    if (!url.isValid())
        return std::unexpected(url.errorString());
    // A URL with no scheme parses as valid but relative, so it is rejected here.
    if (url.isRelative())
        return std::unexpected(
            QStringLiteral("Invalid URL \"%1\": it has no scheme, so it is not absolute").arg(url.toString()));
    return {};
}

std::expected<QUrl, QString> authorizationUrl(const AuthorizationRequest& request) {
    if (auto absolute = checkAbsoluteUrl(request.authorizationEndpoint); !absolute)
        return std::unexpected(absolute.error());
    QUrl url = request.authorizationEndpoint;

    QList<std::pair<QString, QString>> pairs{
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), request.clientId},
        {QStringLiteral("state"), request.state},
        {QStringLiteral("code_challenge"), request.codeChallenge},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
        {QStringLiteral("redirect_uri"), request.redirectUri},
    };
    if (!request.scopes.isEmpty())
        pairs.append({QStringLiteral("scope"), request.scopes.join(u' ')});
    // These three pairs are sent to every provider, whatever its entry says.
    pairs.append({QStringLiteral("prompt"), QStringLiteral("consent")});
    pairs.append({QStringLiteral("access_type"), QStringLiteral("offline")});
    pairs.append({QStringLiteral("token_access_type"), QStringLiteral("offline")});

    QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    if (!query.isEmpty())
        query += '&';
    query += formEncodePairs(pairs);
    // StrictMode keeps the already-encoded bytes from being changed.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

} // namespace halvora::auth::oauth2
