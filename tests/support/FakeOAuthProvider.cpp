/*
 * Fakes an OAuth provider and the account endpoints of several providers on 127.0.0.1. Server is a
 * QThread whose run() owns the listening socket and every connection. startListening blocks until
 * run() reports the port through a promise. Requests without a token path or a known account path
 * fall through to authorize(), which redirects to the client's redirect_uri with a code or an
 * error. Token requests answer according to tokenAnswer. The test thread changes redirect and
 * tokenAnswer and reads the recorded requests through the setters and getters, which lock the
 * mutex the server thread holds while answering.
 */
#include "FakeOAuthProvider.h"

#include <future>
#include <map>

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include "auth/oauth2/AuthorizationRequest.h"

namespace halvora::test {

namespace {

QByteArray response(int status, const QByteArray& reason, const QByteArray& contentType, const QByteArray& body,
                    const QByteArray& extraHeaders = {}) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extraHeaders +
           "Connection: close\r\n\r\n" + body;
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

/// The provider's thread: a QTcpServer and its connections, all living on that thread.
class FakeOAuthProvider::Server : public QThread {
public:
    // The promise is local: m_ready points at it only until run() sets the value, which happens
    // before exec(). The caller gets a port on which the server is already listening.
    quint16 startListening() {
        std::promise<quint16> port;
        auto ready = port.get_future();
        m_ready = &port;
        start();
        return ready.get();
    }

    // Guards the fields below, which the server thread reads or appends to while the test thread
    // sets or copies them.
    mutable std::mutex mutex;
    Redirect redirect = Redirect::Code;
    QString redirectError;
    TokenAnswer tokenAnswer = TokenAnswer::Token;
    QList<Request> authorizations;
    QList<Request> tokens;

protected:
    void run() override {
        // Declared before the server, whose sockets may still report their end while it is destroyed.
        std::map<QTcpSocket*, QByteArray> received;
        QTcpServer server;
        if (!server.listen(QHostAddress::LocalHost, 0))
            qFatal("The fake OAuth provider cannot listen on 127.0.0.1: %s", qPrintable(server.errorString()));
        QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                // Creates an empty buffer for the socket, so that each connection collects its own
                // bytes.
                received[socket];
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                    QByteArray& data = received[socket];
                    data += socket->readAll();
                    // After a whole request the buffer is cleared, so a further request on the
                    // same connection starts fresh.
                    if (auto request = parse(data)) {
                        data.clear();
                        answer(socket, *request);
                    }
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [&, socket] {
                    received.erase(socket);
                    socket->deleteLater();
                });
            }
        });
        // exec() runs the event loop until quit() is called from the destructor.
        m_ready->set_value(server.serverPort());
        exec();
    }

private:
    // Parses the same way as the fake HTTP server: header names are lower-cased, and without
    // Content-Length the body is empty.
    static std::optional<Request> parse(const QByteArray& data) {
        const qsizetype headEnd = data.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return std::nullopt;
        const QList<QByteArray> lines = data.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        Request request{requestLine.value(0), requestLine.value(1), {}, {}};
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        const qsizetype length = request.headers.value("content-length", "0").toLongLong();
        if (data.size() < headEnd + 4 + length)
            return std::nullopt;
        request.body = data.mid(headEnd + 4, length);
        return request;
    }

    void answer(QTcpSocket* socket, const Request& request) {
        // A scheme and host are put in front of the target, which holds the path and query, so
        // QUrl can split them.
        const QUrl url(QStringLiteral("http://fake") + QString::fromUtf8(request.target));
        QByteArray reply;
        // Any path: a catalogue pointed at the provider keeps each provider's own paths.
        if (url.path().endsWith(u"token"))
            reply = token(request);
        else if (url.path() == u"/v1.0/me/drive")
            reply = response(200, "OK", "application/json",
                             json({{"id", driveId},
                                   {"driveType", "personal"},
                                   {"owner", QJsonObject{{"user", QJsonObject{{"displayName", accountName},
                                                                              {"id", accountStableId}}}}}}));
        else if (const QJsonObject account = accountAnswer(url.path()); !account.isEmpty())
            reply = response(200, "OK", "application/json", json(account));
        else if (url.path() == u"/favicon.ico")
            reply = response(404, "Not Found", "text/plain", "Not Found");
        else
            reply = authorize(request, QUrlQuery(url));
        // Only TokenAnswer::Silent gives an empty reply. The socket then stays open and
        // unanswered.
        if (reply.isEmpty())
            return; // silent: the client gives up on its own
        socket->write(reply);
        socket->disconnectFromHost();
    }

    // Who signed in, in the shape each provider answers it.
    static QJsonObject accountAnswer(const QString& path) {
        if (path == u"/drive/v3/about")
            return {{"user", QJsonObject{{"emailAddress", accountName}, {"permissionId", accountStableId}}}};
        if (path == u"/2/users/get_current_account")
            return {{"email", accountName}, {"account_id", accountStableId}};
        if (path == u"/userinfo")
            return {{"result", 0}, {"email", accountName}, {"userid", accountStableId.toLongLong()}};
        if (path == u"/v1/disk")
            return {{"user", QJsonObject{{"login", accountName}, {"uid", accountStableId}}}};
        return {};
    }

    // Echoes the request's state back. WrongState appends 'x', so the client sees a state other
    // than the one it sent. The Location header is the decoded redirect_uri, then "?", then the
    // pairs as formEncodePairs encodes them.
    QByteArray authorize(const Request& request, const QUrlQuery& query) {
        std::lock_guard guard(mutex);
        authorizations.append(request);
        const QString state = query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
        QList<std::pair<QString, QString>> pairs;
        switch (redirect) {
        case Redirect::Code:
            pairs = {{QStringLiteral("code"), authorizationCode}, {QStringLiteral("state"), state}};
            break;
        case Redirect::Error:
            pairs = {{QStringLiteral("error"), redirectError}, {QStringLiteral("state"), state}};
            break;
        case Redirect::WrongState:
            pairs = {{QStringLiteral("code"), authorizationCode}, {QStringLiteral("state"), state + u'x'}};
            break;
        }
        const QByteArray location = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded).toUtf8() +
                                    "?" + auth::oauth2::formEncodePairs(pairs);
        return response(302, "Found", "text/plain", {}, "Location: " + location + "\r\n");
    }

    // A refresh_token grant always gets refreshedAccessToken with the same refresh token, whatever
    // tokenAnswer is set to; only other grants follow tokenAnswer.
    QByteArray token(const Request& request) {
        std::lock_guard guard(mutex);
        tokens.append(request);
        const auto form = auth::oauth2::formDecodePairs(request.body);
        const bool refresh = form.contains({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
        if (refresh) {
            return response(200, "OK", "application/json",
                            json({{"access_token", refreshedAccessToken},
                                  {"refresh_token", refreshToken},
                                  {"token_type", "Bearer"},
                                  {"expires_in", 3600}}));
        }
        switch (tokenAnswer) {
        case TokenAnswer::Token:
            return response(200, "OK", "application/json",
                            json({{"access_token", accessToken},
                                  {"refresh_token", refreshToken},
                                  {"token_type", "Bearer"},
                                  {"expires_in", 3600},
                                  {"scope", "files"}}));
        case TokenAnswer::TokenWithoutRefresh:
            return response(200, "OK", "application/json",
                            json({{"access_token", accessToken}, {"token_type", "Bearer"}, {"expires_in", 3600}}));
        case TokenAnswer::OAuthError:
            return response(400, "Bad Request", "application/json",
                            json({{"error", "invalid_grant"}, {"error_description", "Bad code"}}));
        case TokenAnswer::NotJson:
            return response(200, "OK", "text/html", "<html><body>Sign in again</body></html>");
        case TokenAnswer::Silent:
            return {};
        }
        // Reached only for a value outside the listed enumerators, which gives an empty reply like
        // Silent.
        return {};
    }

    std::promise<quint16>* m_ready = nullptr;
};

// Blocks until the server thread listens, so the endpoints are usable as soon as the provider is
// constructed.
FakeOAuthProvider::FakeOAuthProvider()
    : m_server(std::make_unique<Server>()) {
    m_port = m_server->startListening();
}

// quit() ends the thread's event loop. If the thread does not end within 10 seconds, the process
// aborts before the Server is destroyed.
FakeOAuthProvider::~FakeOAuthProvider() {
    m_server->quit();
    if (!m_server->wait(10000))
        qFatal("The fake OAuth provider's thread did not end within 10 seconds");
}

QString FakeOAuthProvider::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString FakeOAuthProvider::authorizationEndpoint() const {
    return QStringLiteral("http://127.0.0.1:%1/authorize").arg(m_port);
}

QString FakeOAuthProvider::tokenEndpoint() const {
    return QStringLiteral("http://127.0.0.1:%1/token").arg(m_port);
}

// Takes the server's mutex, because authorize() reads these fields on the server thread.
void FakeOAuthProvider::setRedirect(Redirect redirect, const QString& error) {
    std::lock_guard guard(m_server->mutex);
    m_server->redirect = redirect;
    m_server->redirectError = error;
}

// The new answer applies to the next token request that is not a refresh grant.
void FakeOAuthProvider::setTokenAnswer(TokenAnswer answer) {
    std::lock_guard guard(m_server->mutex);
    m_server->tokenAnswer = answer;
}

// Returns a copy taken under the lock, so the server thread can keep appending.
QList<FakeOAuthProvider::Request> FakeOAuthProvider::authorizationRequests() const {
    std::lock_guard guard(m_server->mutex);
    return m_server->authorizations;
}

QList<FakeOAuthProvider::Request> FakeOAuthProvider::tokenRequests() const {
    std::lock_guard guard(m_server->mutex);
    return m_server->tokens;
}

} // namespace halvora::test
