/*
 * Exchanges an authorization code for tokens with one synchronous form POST on a local event loop,
 * bounded by a time limit. The client authenticates in the body when it has no secret and with
 * Basic credentials otherwise. The reply is then sorted into a token pair, the provider's own
 * error, or a generic failure.
 */
#include "auth/oauth2/TokenExchange.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "auth/oauth2/AuthorizationRequest.h"

namespace halvora::auth::oauth2 {

std::expected<TokenPair, QString> exchangeCode(const TokenRequest& request, std::chrono::milliseconds limit) {
    QList<std::pair<QString, QString>> form{
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), request.code},
        {QStringLiteral("code_verifier"), request.codeVerifier},
        {QStringLiteral("redirect_uri"), request.redirectUri},
    };

    QNetworkRequest post(request.tokenEndpoint);
    post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    post.setRawHeader("Accept", "application/json");
    // The token endpoint is the provider's own; a redirect elsewhere would carry the code away.
    post.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A public client has no secret, so its id travels in the form instead of the Authorization
    // header.
    if (request.clientSecret.isEmpty()) {
        form.append({QStringLiteral("client_id"), request.clientId});
    } else {
        const QByteArray credentials = formEncode(request.clientId) + ':' + formEncode(request.clientSecret);
        post.setRawHeader("Authorization", "Basic " + credentials.toBase64());
    }

    QNetworkAccessManager network;
    QEventLoop loop;
    QTimer limitTimer;
    limitTimer.setSingleShot(true);
    // reply is declared after network and so is deleted before the manager that made it.
    std::unique_ptr<QNetworkReply> reply(network.post(post, formEncodePairs(form)));
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The limit aborts the reply, which emits finished and so also ends the loop.
    QObject::connect(&limitTimer, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    limitTimer.start(limit);
    // A reply that has already finished emitted its signal before the connection, so waiting would
    // never end.
    if (!reply->isFinished())
        loop.exec();
    limitTimer.stop();

    // No status means no HTTP answer arrived at all.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Errors below the content errors are the transport's: no connection, the limit's abort, a broken transfer.
    if (!status.isValid() ||
        (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied))
        return std::unexpected(QStringLiteral("Request failed"));
    const QByteArray body = reply->readAll();

    // A body that is not a JSON object gives an empty object, which matches none of the cases
    // below.
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    const int code = status.toInt();
    // Success needs a 2xx status and a string access token; a missing refresh token becomes an
    // empty string.
    if (code >= 200 && code < 300 && answer.value(u"access_token").isString()) {
        const QJsonValue refresh = answer.value(u"refresh_token");
        return TokenPair{answer.value(u"access_token").toString(), refresh.isString() ? refresh.toString() : QString()};
    }
    if (answer.value(u"error").isString()) {
        // An "invalid_grant" with the description "Code expired" becomes "Server returned error
        // response: invalid_grant: Code expired".
        QString error = answer.value(u"error").toString();
        if (const QJsonValue description = answer.value(u"error_description"); description.isString())
            error += QStringLiteral(": ") + description.toString();
        return std::unexpected(QStringLiteral("Server returned error response: ") + error);
    }
    // Reached, for example, by a 2xx answer without an access token, or by a non-2xx answer
    // without an "error" string.
    return std::unexpected(QStringLiteral("Failed to parse server response"));
}

} // namespace halvora::auth::oauth2
