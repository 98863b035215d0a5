/*
 * Asks an OAuth provider which account an access token belongs to. lookupAccount builds the
 * request and, when asked, moves it onto the account's API host. It sends the request through
 * fetchWithin, which blocks on a local event loop until the reply ends or the limit passes. It
 * then reads the identity out of a 200 answer with identityFromAnswer, which follows dotted paths
 * through nested JSON objects. An empty id means no identity.
 */
#include "auth/oauth2/AccountLookup.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

namespace halvora::auth::oauth2 {

namespace {

// Takes one key per dot segment. A missing key, or a non-object on the way, turns into undefined,
// because toObject of a non-object is empty. So "owner.user.id" on {"owner":{"user":{"id":7}}}
// gives 7, while on {"owner":3} it gives undefined.
QJsonValue valueAt(const QJsonObject& answer, const QString& path) {
    QJsonValue value = answer;
    for (const QString& key : path.split(QLatin1Char('.')))
        value = value.toObject().value(key);
    return value;
}

QString textOf(const QJsonValue& value) {
    // toInteger keeps large ids whole: 123456789012 stays "123456789012", not the exponent form a
    // double would print.
    if (value.isDouble())
        return QString::number(value.toInteger());
    // Strings are trimmed. Booleans, null, undefined, arrays and objects all give empty text.
    return value.toString().trimmed();
}

} // namespace

std::optional<FetchedAnswer> fetchWithin(const QNetworkRequest& request, bool post, std::chrono::milliseconds limit) {
    QNetworkRequest bounded = request;
    // The transfer time-out alone would let a slow trickle of bytes run forever.
    bounded.setTransferTimeout(static_cast<int>(limit.count()));
    QNetworkAccessManager network;
    // The custom POST carries no body.
    QNetworkReply* reply = post ? network.sendCustomRequest(bounded, "POST") : network.get(bounded);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The transfer time-out restarts with every byte; this bounds the whole request.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(limit);
    // The reply can already be finished before the loop starts, and then finished would never be
    // seen again.
    if (!reply->isFinished())
        loop.exec();
    // Still unfinished here means the deadline ended the loop: the reply is aborted and nothing is
    // returned.
    if (!reply->isFinished()) {
        reply->abort();
        reply->deleteLater();
        return std::nullopt;
    }
    // Without a status attribute the status is 0.
    FetchedAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
    reply->deleteLater();
    return answer;
}

std::optional<AccountIdentity> identityFromAnswer(const QJsonObject& answer, const QString& idField,
                                                  const QString& nameField) {
    const QString id = textOf(valueAt(answer, idField));
    if (id.isEmpty())
        return std::nullopt;
    return AccountIdentity{id, textOf(valueAt(answer, nameField))};
}

std::optional<AccountIdentity> lookupAccount(const QString& accessToken, const AccountLookupRequest& lookup,
                                             const QString& apiHostname) {
    if (accessToken.isEmpty())
        return std::nullopt;
    QUrl url = lookup.url;
    if (lookup.onAccountHost && !apiHostname.isEmpty() && apiHostname != url.host()) {
        // A host the sign-in named is reached over TLS on its own port, as the engine reaches it.
        QUrl onHost(QStringLiteral("https://") + apiHostname);
        onHost.setPath(url.path());
        // The query is copied fully encoded, so its bytes are not encoded a second time.
        onHost.setQuery(url.query(QUrl::FullyEncoded), QUrl::StrictMode);
        url = onHost;
    }
    QNetworkRequest request(url);
    // For example, authScheme "Bearer" gives "Bearer <token>".
    request.setRawHeader("Authorization", lookup.authScheme.toUtf8() + ' ' + accessToken.toUtf8());
    const std::optional<FetchedAnswer> answer = fetchWithin(request, lookup.post, lookup.wait);
    // Any status other than 200 counts as no identity, just like a time-out.
    if (!answer || answer->status != 200)
        return std::nullopt;
    return identityFromAnswer(QJsonDocument::fromJson(answer->body).object(), lookup.idField, lookup.nameField);
}

} // namespace halvora::auth::oauth2
