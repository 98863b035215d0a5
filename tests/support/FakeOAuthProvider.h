#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

namespace halvora::test {

/// An OAuth 2.0 provider on 127.0.0.1 with an authorization endpoint that redirects the browser
/// back at once (no login page) and a token endpoint whose answer the test chooses. It runs on a
/// thread of its own, so it answers while the test's thread is blocked in a sign-in.
class FakeOAuthProvider {
public:
    /// Where the authorization endpoint sends the browser: to the request's redirect_uri with...
    enum class Redirect {
        /// "code" = authorizationCode and the request's "state".
        Code,
        /// "error" = redirectError and the request's "state".
        Error,
        /// "code" and a "state" that is not the request's.
        WrongState,
    };
    /// What the token endpoint answers to an authorization code.
    enum class TokenAnswer {
        /// 200 with access and refresh token.
        Token,
        /// 200 with an access token only.
        TokenWithoutRefresh,
        /// 400 with {"error": "invalid_grant", "error_description": ...}.
        OAuthError,
        /// 200 with an HTML body.
        NotJson,
        /// Nothing at all; the connection stays open until the client gives up.
        Silent,
    };

    /// One request that reached an endpoint.
    struct Request {
        QByteArray method;
        QByteArray target;
        /// Header names in lower case.
        QMap<QByteArray, QByteArray> headers;
        QByteArray body;
    };

    static inline const QString authorizationCode = QStringLiteral("fake code/with+signs");
    static inline const QString accessToken = QStringLiteral("access \"token\"\\1");
    static inline const QString refreshToken = QStringLiteral("refresh-token-1");
    static inline const QString refreshedAccessToken = QStringLiteral("access-token-refreshed");
    static inline const QString driveId = QStringLiteral("b!fake-drive-1");
    /// Who signed in, as every provider's account endpoint names them (pCloud's id as a number).
    static inline const QString accountName = QStringLiteral("alice@example.com");
    static inline const QString accountStableId = QStringLiteral("1230123");

    FakeOAuthProvider();
    ~FakeOAuthProvider();
    FakeOAuthProvider(const FakeOAuthProvider&) = delete;
    FakeOAuthProvider& operator=(const FakeOAuthProvider&) = delete;

    quint16 port() const { return m_port; }
    /// http://127.0.0.1:PORT, for a catalogue: every path that ends in "token" is the token endpoint,
    /// "/v1.0/me/drive" is Microsoft Graph's drive of the signed-in user (driveId, "personal", owned by
    /// accountName), the providers' account endpoints name accountName and accountStableId, every
    /// other one is the authorization endpoint.
    QString baseUrl() const;
    /// http://127.0.0.1:PORT/authorize
    QString authorizationEndpoint() const;
    /// http://127.0.0.1:PORT/token; it also answers refresh_token grants with refreshedAccessToken.
    QString tokenEndpoint() const;

    void setRedirect(Redirect redirect, const QString& error = QStringLiteral("access_denied"));
    void setTokenAnswer(TokenAnswer answer);

    QList<Request> authorizationRequests() const;
    QList<Request> tokenRequests() const;

private:
    class Server;

    std::unique_ptr<Server> m_server;
    quint16 m_port = 0;
};

} // namespace halvora::test
