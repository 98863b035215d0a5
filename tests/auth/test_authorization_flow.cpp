// The browser sign-in from the authorization URL to the tokens, against a fake provider on 127.0.0.1:
// the pieces that are functions of their input, then whole sign-ins with a plain HTTP client or real
// Chromium in the browser's place. Each sign-in runs on a plain thread of its own, as a command does.

#include <chrono>
#include <clocale>
#include <future>
#include <memory>
#include <optional>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrlQuery>

#include "FakeOAuthProvider.h"
#include "PlainHttpClient.h"
#include "TestEnvironment.h"
#include "TestResults.h"
#include "WaitLimits.h"
#include "auth/oauth2/AuthorizationFlow.h"
#include "auth/oauth2/AuthorizationRequest.h"
#include "auth/oauth2/Pkce.h"
#include "auth/oauth2/RedirectRequest.h"
#include "platform/LoopbackSocket.h"

using namespace halvora::auth::oauth2;
using halvora::test::FakeOAuthProvider;
using namespace halvora::test;
using namespace std::chrono_literals;

using FlowResult = std::expected<TokenPair, QString>;

namespace {

// Sign-ins of this test listen here, away from the product's port, which the application's tests use.
constexpr quint16 testPort = 14391;

// The exact text of the refusal a second sign-in gets while another holds the guard.
// secondSignInWhileOneWaits compares it character for character, so any change to the flow's
// wording has to be made here as well.
const QString inProgress = QStringLiteral(
    "An authentication process is already in progress. Please check your browser or try again in a few minutes.");

/// An opener that only remembers the URL: the test plays the browser itself.
struct RecordingOpener {
    // Set by the first call of the opener. A second call would make set_value throw
    // std::future_error, so each recorder serves one sign-in.
    std::promise<QUrl> opened;
    // The lambda keeps a pointer to the recorder. Each test declares its flow's future after the
    // recorder, so that future is destroyed first. A std::async future waits for its task when
    // destroyed, so the pointer stays valid while the flow can still call it.
    UrlOpener opener() {
        return [this](const QUrl& url) -> std::expected<void, QString> {
            opened.set_value(url);
            return {};
        };
    }
};

// get_future may be called only once per promise, so this can be called once per recorder. qFatal
// ends the whole test program, not only the current test, when the flow has not opened the browser
// within 20 seconds.
QUrl waitForOpened(RecordingOpener& recorder) {
    auto future = recorder.opened.get_future();
    if (future.wait_for(20s) != std::future_status::ready)
        qFatal("The sign-in did not open the browser within 20 seconds");
    return future.get();
}

// std::launch::async runs the sign-in on a thread of its own. The client, opener and settings are
// copied into the task, but the guard is shared by reference. The test and the flow therefore see
// the same guard, and it must outlive the returned future.
std::future<FlowResult> startFlow(const ProviderEntry& client, UrlOpener opener, FlowSettings settings,
                                  AuthFlowGuard& guard) {
    return std::async(std::launch::async, [client, opener = std::move(opener), settings, &guard] {
        return authorizeAccount(client, opener, settings, guard);
    });
}

// Gives nullopt when the flow is still running at the limit. The future is then left unread, and
// its destructor still waits for the flow to end. get() takes the result out, so the future is
// read at most once.
std::optional<FlowResult> waitForResult(std::future<FlowResult>& result, std::chrono::seconds limit = 60s) {
    if (result.wait_for(limit) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

/// A Google Drive entry of the catalogue whose endpoints are the fake provider's.
ProviderEntry clientOf(const FakeOAuthProvider& provider, const QString& secret = QStringLiteral("secret:&+ 1")) {
    // The client id "client id/1" and the default secret "secret:&+ 1" hold a space, a slash, a
    // colon, an ampersand and a plus. Form encoding changes all of these, so the token request
    // test can see whether they are encoded before the Basic header is built.
    return {QStringLiteral("gdrive"),
            QStringLiteral("drive"),
            QStringLiteral("client id/1"),
            secret,
            QUrl(provider.authorizationEndpoint()),
            QUrl(provider.tokenEndpoint()),
            {QStringLiteral("https://example.test/auth/drive")},
            {}};
}

// The test port and a 60-second wait for the redirect. The code exchange is limited to 5 seconds
// instead of the product's 30. receiveSlice keeps its default of one second.
FlowSettings testSettings() {
    FlowSettings settings;
    settings.port = testPort;
    settings.redirectWait = 60s;
    settings.exchangeLimit = 5s;
    return settings;
}

// Decodes the fully encoded query with formDecodePairs, so "+" becomes a space and %XX escapes are
// decoded. The first pair with the key wins. A missing key gives an empty string, which looks the
// same as an empty value.
QString queryValue(const QUrl& url, const QString& key) {
    for (const auto& [name, value] : formDecodePairs(url.query(QUrl::FullyEncoded).toLatin1()))
        if (name == key)
            return value;
    return {};
}

// Finds a value in a form-encoded token request body by the same rules: the first match wins, and
// the result is empty when the key is absent.
QString formValue(const QByteArray& body, const QString& key) {
    for (const auto& [name, value] : formDecodePairs(body))
        if (name == key)
            return value;
    return {};
}

// Binds a loopback listener on the port and closes it again at once. It gives true only when the
// bind succeeds, that is, when no listener of a finished flow is left on the port.
bool portIsFree(quint16 port) {
    const auto descriptor = halvora::platform::listenOnLoopback(port);
    if (!descriptor)
        return false;
    halvora::platform::closeLoopbackSocket(*descriptor);
    return true;
}

} // namespace

// QTest runs each private slot as one test, in the order they are declared. Each slot ending in
// _data supplies the rows of the slot with the same name.
class TestAuthorizationFlow : public QObject {
    Q_OBJECT

private slots:
    // The variable is set for this process and any child it starts, such as Chromium. setlocale
    // switches this process's C library too, so system error texts like the one in
    // portHeldByAnotherProgram come out in English.
    void initTestCase() {
        // The system's error texts are compared in English.
        qputenv("LC_ALL", "C.UTF-8");
        std::setlocale(LC_ALL, "C.UTF-8");
    }

    // A default FlowSettings holds the product's values. The redirect URI has neither a path nor a
    // trailing slash, and it uses port 14322, which differs from the test port 14391.
    void productValues() {
        const FlowSettings product;
        QCOMPARE(redirectUri(product.port), QStringLiteral("http://127.0.0.1:14322"));
        QCOMPARE(product.redirectWait, std::chrono::milliseconds(180s));
        QCOMPARE(product.receiveSlice, std::chrono::milliseconds(1s));
        QCOMPARE(product.exchangeLimit, std::chrono::milliseconds(30s));
    }

    // Base64url without padding turns 32 bytes into 43 characters and 16 bytes into 22. The two
    // lengths below therefore pin the random sizes of the verifier and the state.
    void pkceValues() {
        const QRegularExpression base64Url(QStringLiteral("^[A-Za-z0-9_-]+$"));
        const PkceValues first = makePkceValues();
        const PkceValues second = makePkceValues();
        QCOMPARE(first.verifier.size(), 43);
        QCOMPARE(first.state.size(), 22);
        QVERIFY(base64Url.match(first.verifier).hasMatch());
        QVERIFY(base64Url.match(first.state).hasMatch());
        QVERIFY(base64Url.match(first.challenge).hasMatch());
        QCOMPARE(first.challenge, codeChallengeS256(first.verifier));
        // Two sets of values made one after the other must differ. A fixed seed or a constant
        // would fail here.
        QVERIFY(first.verifier != second.verifier);
        QVERIFY(first.state != second.state);
        // Worked out independently of this code.
        QCOMPARE(codeChallengeS256(QStringLiteral("dBjftJeZ4CVP-mJ0kjjWcK9P5pJ47sY1g4XHGCgUkjM")),
                 QStringLiteral("m5ZXIn-c5_dbFNPa4VZKSIKOCRCiw80MTcDaqAxOhEA"));
    }

    // Each row pins the whole URL. The parameters come in a fixed order, followed by the scope
    // when there is one. The three parameters of the tail follow for every provider, whichever
    // host it is.
    void authorizationUrl_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<QString>("expected");
        // The client id "id 1/2" becomes "id+1%2F2": the space turns into "+" and the slash is
        // escaped. The redirect URI is escaped completely, its colons and slashes included.
        const QString pairs = QStringLiteral(
            "response_type=code&client_id=id+1%2F2&state=st-_&code_challenge=ch&code_challenge_method=S256"
            "&redirect_uri=http%3A%2F%2F127.0.0.1%3A14322");
        // The tail is appended even with no scopes at all, as the first row shows.
        const QString tail = QStringLiteral("&prompt=consent&access_type=offline&token_access_type=offline");
        QTest::newRow("no scopes") << "https://www.dropbox.example/oauth2/authorize" << QStringList()
                                   << "https://www.dropbox.example/oauth2/authorize?" + pairs + tail;
        QTest::newRow("one scope URL") << "https://accounts.example/o/oauth2/v2/auth"
                                       << QStringList{"https://www.example.test/auth/drive"}
                                       << "https://accounts.example/o/oauth2/v2/auth?" + pairs +
                                              "&scope=https%3A%2F%2Fwww.example.test%2Fauth%2Fdrive" + tail;
        // Scopes are joined by a space, and form encoding turns it into "+". A URL scope has its
        // colons and slashes escaped, as in the row above.
        QTest::newRow("two scopes joined by +") << "https://login.example/common/oauth2/v2.0/authorize"
                                                << QStringList{"Files.ReadWrite.All", "offline_access"}
                                                << "https://login.example/common/oauth2/v2.0/authorize?" + pairs +
                                                       "&scope=Files.ReadWrite.All+offline_access" + tail;
        // A query already on the endpoint stays first. The new pairs follow it after an "&".
        QTest::newRow("existing query kept") << "https://oauth.example/authorize?force_confirm=yes" << QStringList()
                                             << "https://oauth.example/authorize?force_confirm=yes&" + pairs + tail;
    }
    // The URL is compared as encoded text. A change in the order of the pairs or in how a
    // character is escaped fails the test even when the URL would mean the same.
    void authorizationUrl() {
        QFETCH(QString, endpoint);
        QFETCH(QStringList, scopes);
        QFETCH(QString, expected);
        const auto url =
            halvora::auth::oauth2::authorizationUrl({QUrl(endpoint), QStringLiteral("id 1/2"), QStringLiteral("st-_"),
                                               QStringLiteral("ch"), QStringLiteral("http://127.0.0.1:14322"), scopes});
        QVERIFY2(url, halvora::test::failureOf(url));
        QCOMPARE(QString::fromLatin1(url->toEncoded()), expected);
    }

    // A relative path is a QUrl that holds no host. A port that is not a number makes the QUrl
    // invalid. authorizationUrl must refuse both kinds.
    void endpointThatIsNotAUrl_data() {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("relative") << "oauth2/authorize";
        QTest::newRow("bad port") << "https://host:port/authorize";
    }
    void endpointThatIsNotAUrl() {
        QFETCH(QString, endpoint);
        const auto url =
            halvora::auth::oauth2::authorizationUrl({QUrl(endpoint), "id", "st", "ch", "http://127.0.0.1:14322", {}});
        QVERIFY(!url);
        // The refusal must carry a text, since the text is what the caller passes on to the user.
        QVERIFY(!url.error().isEmpty());
    }

    // These rows spell out the rules of the redirect. The path is ignored, and keys are
    // case-sensitive. The state must be "S", or the request is NotFound, even when it carries an
    // error. An error beats a code. The last of a repeated key counts. Values are decoded, and a
    // target that is absolute or holds a space is Malformed.
    void judgeRedirect_data() {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        using enum RedirectVerdict::Kind;
        QTest::newRow("favicon") << QByteArray("/favicon.ico") << int(NotFound) << QString();
        QTest::newRow("code and state") << QByteArray("/?code=abc&state=S") << int(Code) << "abc";
        QTest::newRow("no path") << QByteArray("?code=abc&state=S") << int(Code) << "abc";
        QTest::newRow("any path") << QByteArray("/callback/x?state=S&code=abc") << int(Code) << "abc";
        QTest::newRow("wrong state") << QByteArray("/?code=abc&state=T") << int(NotFound) << QString();
        QTest::newRow("missing state") << QByteArray("/?code=abc") << int(NotFound) << QString();
        QTest::newRow("state only") << QByteArray("/?state=S") << int(NotFound) << QString();
        QTest::newRow("keys are case-sensitive") << QByteArray("/?Code=abc&state=S") << int(NotFound) << QString();
        QTest::newRow("error") << QByteArray("/?error=access_denied&state=S") << int(ProviderError) << "access_denied";
        QTest::newRow("error wins over code")
            << QByteArray("/?code=abc&error=server_error&state=S") << int(ProviderError) << "server_error";
        QTest::newRow("error with the wrong state")
            << QByteArray("/?error=access_denied&state=X") << int(NotFound) << QString();
        QTest::newRow("last of a repeated key") << QByteArray("/?code=one&state=S&code=two") << int(Code) << "two";
        QTest::newRow("repeated state, last counts")
            << QByteArray("/?code=c&state=S&state=X") << int(NotFound) << QString();
        // "+" decodes to a space and %2B to "+", so the code is "a/b c+". The escaped state
        // decodes to "S" and matches.
        QTest::newRow("decoded") << QByteArray("/?code=a%2Fb+c%2B&state=%53") << int(Code) << "a/b c+";
        QTest::newRow("absolute-form target") << QByteArray("http://x/") << int(Malformed) << QString();
        QTest::newRow("space in target") << QByteArray("/a b?code=c&state=S") << int(Malformed) << QString();
    }
    // The redirect URI and the expected state are the same for every row. Kinds that carry no
    // value must leave it empty.
    void judgeRedirect() {
        QFETCH(QByteArray, target);
        QFETCH(int, kind);
        QFETCH(QString, value);
        const RedirectVerdict verdict =
            halvora::auth::oauth2::judgeRedirect(target, QStringLiteral("http://127.0.0.1:14322"), QStringLiteral("S"));
        QCOMPARE(int(verdict.kind), kind);
        QCOMPARE(verdict.value, value);
    }

    // Each provider id must map to the display name that appears in its success page.
    void successPageNamesTheProvider_data() {
        QTest::addColumn<QString>("providerId");
        QTest::addColumn<QString>("name");
        QTest::newRow("gdrive") << "gdrive"
                                << "Google";
        QTest::newRow("onedrive") << "onedrive"
                                  << "Microsoft";
        QTest::newRow("dropbox") << "dropbox"
                                 << "Dropbox";
        QTest::newRow("pcloud") << "pcloud"
                                << "pCloud";
        QTest::newRow("yandex") << "yandex"
                                << "Yandex";
    }
    // The success page is compared byte for byte, with the provider name as the only part that
    // varies. The page for Google is also pinned at 320 bytes.
    void successPageNamesTheProvider() {
        QFETCH(QString, providerId);
        QFETCH(QString, name);
        const QByteArray page = successPage(signInProviderName(providerId));
        const QByteArray expected =
            "<html><body style='font-family: sans-serif; text-align: center; margin-top: 50px;'><h1 style='color: "
            "#4CAF50;'>Authentication Successful!</h1><p>" +
            name.toUtf8() +
            " has securely verified your account.</p><p>This window will close automatically in 3 seconds...</p>"
            "<script>setTimeout(() => window.close(), 3000);</script></body></html>";
        QCOMPARE(page, expected);
        if (providerId == u"gdrive")
            QCOMPARE(page.size(), 320);
    }

    // The five characters <, >, ", & and ' become entities, so an error text cannot add markup to
    // the page.
    void failurePageEscapesTheError() {
        QCOMPARE(failurePage(QStringLiteral("<b>\"x\" & 'y'</b>")),
                 QByteArray("<html><body><h1 style='color:red;'>Authentication Failed</h1><p>Error: "
                            "&lt;b&gt;&quot;x&quot; &amp; &#39;y&#39;&lt;/b&gt;</p><p>You can close this window.</p>"
                            "</body></html>"));
    }

    // The whole sign-in through a plain HTTP client, for each answer of the token endpoint and for a
    // client with and without secret.
    void signInToTokenEndpoint_data() {
        // answer picks how the fake token endpoint responds. An empty secret makes the client
        // public. An empty error marks a row that must succeed.
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("refreshToken");
        QTest::addColumn<QString>("error");
        using enum FakeOAuthProvider::TokenAnswer;
        QTest::newRow("token, Basic header")
            << int(Token) << "secret:&+ 1" << FakeOAuthProvider::refreshToken << QString();
        QTest::newRow("token, public client")
            << int(Token) << QString() << FakeOAuthProvider::refreshToken << QString();
        QTest::newRow("token without refresh token") << int(TokenWithoutRefresh) << "s" << QString() << QString();
        QTest::newRow("OAuth error response")
            << int(OAuthError) << "s" << QString() << "Server returned error response: invalid_grant: Bad code";
        QTest::newRow("not JSON") << int(NotJson) << "s" << QString() << "Failed to parse server response";
        // The Silent endpoint never answers, so the exchange gives up at the 1.5-second
        // exchangeLimit with "Request failed".
        QTest::newRow("no answer within the limit") << int(Silent) << "s" << QString() << "Request failed";
    }
    void signInToTokenEndpoint() {
        QFETCH(int, answer);
        QFETCH(QString, secret);
        QFETCH(QString, refreshToken);
        QFETCH(QString, error);
        FakeOAuthProvider provider;
        provider.setTokenAnswer(FakeOAuthProvider::TokenAnswer(answer));
        PlainBrowser browser;
        AuthFlowGuard guard;
        FlowSettings settings = testSettings();
        // The short exchange limit keeps the Silent row to about a second and a half. The flow as
        // a whole still gets the minute of waitForResult.
        settings.exchangeLimit = 1500ms;

        auto flow = startFlow(clientOf(provider, secret), browser.opener(), settings, guard);
        const auto result = waitForResult(flow);
        QVERIFY2(result, "the sign-in ended within a minute");
        // The guard is free again once the flow has ended, whether it succeeded or failed.
        QVERIFY(!guard.isTaken());

        // The browser saw the success page, whatever the exchange gave afterwards.
        const HttpReply page = browser.page();
        // The success page is sent before the code is exchanged. Even rows whose exchange fails
        // therefore show a status of 200 and the Google success page.
        QCOMPARE(page.status, 200);
        QCOMPARE(page.headers.value("content-type"), QByteArray("text/html"));
        QCOMPARE(page.headers.value("cache-control"), QByteArray("no-store"));
        QCOMPARE(page.headers.value("connection"), QByteArray("close"));
        QCOMPARE(page.body, successPage(QStringLiteral("Google")));

        if (error.isEmpty()) {
            QVERIFY2(*result, halvora::test::failureOf(*result));
            QCOMPARE((*result)->accessToken, FakeOAuthProvider::accessToken);
            // A token without a refresh token still counts as success, and the refresh token is
            // then empty.
            QCOMPARE((*result)->refreshToken, refreshToken);
        } else {
            QVERIFY(!*result);
            QCOMPARE(result->error(), error);
        }

        // The token request: the code with its verifier, authenticated by header or by client_id.
        const QUrl opened = browser.opened();
        const auto requests = provider.tokenRequests();
        QCOMPARE(requests.size(), 1);
        const auto& request = requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(formValue(request.body, "grant_type"), QStringLiteral("authorization_code"));
        QCOMPARE(formValue(request.body, "code"), FakeOAuthProvider::authorizationCode);
        QCOMPARE(formValue(request.body, "redirect_uri"), QStringLiteral("http://127.0.0.1:%1").arg(testPort));
        QCOMPARE(codeChallengeS256(formValue(request.body, "code_verifier")), queryValue(opened, "code_challenge"));
        // A public client sends its id in the body and no Authorization header. A client with a
        // secret form-encodes the id and the secret, joins them with ":" and Base64-encodes the
        // result, and leaves client_id out of the body.
        if (secret.isEmpty()) {
            QVERIFY(!request.headers.contains("authorization"));
            QCOMPARE(formValue(request.body, "client_id"), QStringLiteral("client id/1"));
        } else {
            QCOMPARE(request.headers.value("authorization"),
                     "Basic " + (formEncode("client id/1") + ':' + formEncode(secret)).toBase64());
            QVERIFY(!request.body.contains("client_id"));
        }
    }

    void providerRedirectsWithAnError() {
        FakeOAuthProvider provider;
        const QString error = QStringLiteral("<script>alert('x')</script> & \"denied\"");
        // The error text carries a script tag, quotes and an ampersand. The result repeats it
        // unchanged after its prefix, while the page must escape it.
        provider.setRedirect(FakeOAuthProvider::Redirect::Error, error);
        PlainBrowser browser;
        AuthFlowGuard guard;

        auto flow = startFlow(clientOf(provider), browser.opener(), testSettings(), guard);
        const auto result = waitForResult(flow);
        QVERIFY2(result, "the sign-in ended within a minute");
        QVERIFY(!*result);
        QCOMPARE(result->error(), "OAuth error from provider: " + error);
        const HttpReply page = browser.page();
        QCOMPARE(page.status, 200);
        QCOMPARE(page.body, failurePage(error));
        QVERIFY(!page.body.contains("<script>"));
        // A redirect that carries an error ends the flow without any request to the token
        // endpoint.
        QVERIFY(provider.tokenRequests().isEmpty());
        QVERIFY(!guard.isTaken());
    }

    // Requests that are not the redirect, connections that never finish and huge requests are answered
    // or cut off, and the flow goes on waiting for the real redirect.
    void strayConnectionsWhileWaiting() {
        FakeOAuthProvider provider;
        provider.setRedirect(FakeOAuthProvider::Redirect::WrongState);
        RecordingOpener recorder;
        AuthFlowGuard guard;
        FlowSettings settings = testSettings();
        // A connection that has not sent its request within a second is dropped. At most four
        // connections are served at once, fewer than the six silent ones opened below.
        settings.connections.readLimit = 1s;
        settings.connections.openLimit = 4;

        auto flow = startFlow(clientOf(provider), recorder.opener(), settings, guard);
        const QUrl opened = waitForOpened(recorder);
        // The state is taken back out of the opened URL and form-encoded, so it can be put into
        // the raw requests sent below.
        const QByteArray state = formEncode(queryValue(opened, "state"));

        // A provider redirect with a state that is not this sign-in's.
        const HttpReply wrongState = httpGet(QUrl(QString::fromUtf8(httpGet(opened).headers.value("location"))));
        QCOMPARE(wrongState.status, 404);
        QCOMPARE(wrongState.body, QByteArray("Not Found"));

        const HttpReply favicon = parseHttpReply(exchangeRaw(testPort, getRequest("/favicon.ico")));
        QCOMPARE(favicon.status, 404);
        QCOMPARE(favicon.body, QByteArray("Not Found"));
        QCOMPARE(favicon.headers.value("cache-control"), QByteArray("no-store"));
        QCOMPARE(favicon.headers.value("connection"), QByteArray("close"));

        // An absolute-form target is Malformed, which gets status 500 and an empty body.
        const HttpReply absoluteForm = parseHttpReply(exchangeRaw(testPort, getRequest("http://x/")));
        QCOMPARE(absoluteForm.status, 500);
        QCOMPARE(absoluteForm.body, QByteArray());

        // A target of about 20,000 bytes gets status 431.
        const HttpReply huge = parseHttpReply(exchangeRaw(testPort, getRequest("/?pad=" + QByteArray(20000, 'a'))));
        QCOMPARE(huge.status, 431);

        // A request line with no HTTP version gets status 400, even though it carries a code.
        QCOMPARE(parseHttpReply(exchangeRaw(testPort, "GET /?code=x\r\n\r\n")).status, 400);

        // More silent connections than may be open at once, and one that stops half-way through its
        // request: the redirect sent behind them is still answered once they are cut off.
        std::vector<std::unique_ptr<QTcpSocket>> silent;
        for (int i = 0; i < 6; ++i) {
            silent.push_back(std::make_unique<QTcpSocket>());
            silent.back()->connectToHost(QHostAddress::LocalHost, testPort);
            QVERIFY2(silent.back()->waitForConnected(halvora::test::kHttpLimitMs),
                     "a silent connection was accepted by the system");
        }
        QTcpSocket slow;
        slow.connectToHost(QHostAddress::LocalHost, testPort);
        QVERIFY(slow.waitForConnected(halvora::test::kHttpLimitMs));
        // The partial request never sends its blank line. Only the read limit, or the end of the
        // flow, can close this connection.
        slow.write("GET /?code=slow&state=" + state + " HTTP/1.1\r\nHost: 127");

        // The code key appears twice, and only the last value, "last one", counts. formEncode
        // sends it as "last+one".
        const HttpReply redirect = parseHttpReply(
            exchangeRaw(testPort, getRequest("/?code=first&state=" + state + "&code=" + formEncode("last one"))));
        QCOMPARE(redirect.status, 200);
        QCOMPARE(redirect.body, successPage(QStringLiteral("Google")));

        // The half-sent request was told it took too long, or cut off when the redirect ended the wait.
        QTRY_VERIFY_WITH_TIMEOUT(slow.state() == QAbstractSocket::UnconnectedState, halvora::test::kHttpLimitMs);
        const QByteArray slowAnswer = slow.readAll();
        // Either the listener answered 408 before closing, or it closed without a word when the
        // flow ended. Both are accepted.
        QVERIFY2(slowAnswer.isEmpty() || parseHttpReply(slowAnswer).status == 408, slowAnswer.constData());

        const auto result = waitForResult(flow);
        QVERIFY2(result, "the sign-in ended within a minute");
        QVERIFY2(*result, halvora::test::failureOf(*result));
        const auto requests = provider.tokenRequests();
        QCOMPARE(requests.size(), 1);
        // The token request carries the last code, not "first" and not the code of the half-sent
        // request.
        QCOMPARE(formValue(requests.first().body, "code"), QStringLiteral("last one"));
        // Every silent connection is closed without having been sent a single byte.
        for (const auto& socket : silent) {
            QTRY_VERIFY_WITH_TIMEOUT(socket->state() == QAbstractSocket::UnconnectedState, halvora::test::kHttpLimitMs);
            QCOMPARE(socket->readAll(), QByteArray());
        }
    }

    void secondSignInWhileOneWaits() {
        FakeOAuthProvider provider;
        RecordingOpener recorder;
        AuthFlowGuard guard;
        auto first = startFlow(clientOf(provider), recorder.opener(), testSettings(), guard);
        const QUrl opened = waitForOpened(recorder);

        bool secondOpened = false;
        FlowSettings other = testSettings();
        // The second sign-in uses another port, so only the guard can refuse it, not a port that
        // is still taken. Its opener must never be called.
        other.port = testPort + 1;
        const FlowResult second = authorizeAccount(
            clientOf(provider),
            [&](const QUrl&) -> std::expected<void, QString> {
                secondOpened = true;
                return {};
            },
            other, guard);
        QVERIFY(!second);
        QCOMPARE(second.error(), inProgress);
        QVERIFY(!secondOpened);
        QVERIFY(guard.isTaken());

        // The first sign-in is finished by following the provider's redirect to its listener by
        // hand.
        const HttpReply page = httpGet(QUrl(QString::fromUtf8(httpGet(opened).headers.value("location"))));
        QCOMPARE(page.status, 200);
        const auto result = waitForResult(first);
        QVERIFY2(result, "the first sign-in ended within a minute");
        QVERIFY2(*result, halvora::test::failureOf(*result));
        QVERIFY(!guard.isTaken());

        // Straight after a sign-in, another one starts on the same port (whose connection may still be
        // in TIME_WAIT) and can be refused by the guard no longer.
        PlainBrowser browser;
        // The third sign-in uses the same port and the same guard as the first.
        auto third = startFlow(clientOf(provider), browser.opener(), testSettings(), guard);
        const auto thirdResult = waitForResult(third);
        QVERIFY2(thirdResult, "the next sign-in ended within a minute");
        QVERIFY2(*thirdResult, halvora::test::failureOf(*thirdResult));
    }

    // Linux refuses a port that another program listens on, whatever SO_REUSEADDR says; the text is the
    // system's own with its number. (The real application's port is held in the app's own test.)
    void portHeldByAnotherProgram() {
        QTcpServer other;
        // QTcpServer holds the test port. The flow must fail to listen before it opens a browser,
        // and it must leave the guard free.
        QVERIFY2(other.listen(QHostAddress::LocalHost, testPort), "another program holds the sign-in port");
        AuthFlowGuard guard;
        bool opened = false;
        const FlowResult result = authorizeAccount(
            {"gdrive",
             "drive",
             "id",
             "secret",
             QUrl("http://127.0.0.1:9/authorize"),
             QUrl("http://127.0.0.1:9/token"),
             {},
             {}},
            [&](const QUrl&) -> std::expected<void, QString> {
                opened = true;
                return {};
            },
            testSettings(), guard);
        QVERIFY(!result);
        QCOMPARE(result.error(), QStringLiteral("Failed to start server: Address already in use (os error 98)"));
        QVERIFY(!opened);
        QVERIFY(!guard.isTaken());
    }

    void noRedirectWithinTheLimit() {
        FakeOAuthProvider provider;
        AuthFlowGuard guard;
        FlowSettings settings = testSettings();
        // No redirect ever arrives, since the recorder only notes the URL and never follows it.
        // The flow checks every 100 ms and gives up after 1.5 seconds with the timeout text.
        settings.redirectWait = 1500ms;
        settings.receiveSlice = 100ms;
        QElapsedTimer sinceStart;
        sinceStart.start();
        RecordingOpener recorder;
        auto flow = startFlow(clientOf(provider), recorder.opener(), settings, guard);
        const auto result = waitForResult(flow);
        QVERIFY2(result, "the sign-in ended within a minute");
        QVERIFY(!*result);
        QCOMPARE(result->error(), QStringLiteral("Authentication timed out. Please try again."));
        QVERIFY(sinceStart.elapsed() >= 1500);
        QVERIFY(!guard.isTaken());
        // After a timeout the listener is closed and the port can be bound again.
        QVERIFY2(portIsFree(testPort), "the listener is gone");
    }

    void browserCannotBeOpened() {
        FakeOAuthProvider provider;
        AuthFlowGuard guard;
        const FlowResult result = authorizeAccount(
            clientOf(provider),
            [](const QUrl&) -> std::expected<void, QString> {
                // A failing opener's text becomes the result's error unchanged. The listener that
                // was already open is closed again.
                return std::unexpected(QStringLiteral("Could not open the default browser."));
            },
            testSettings(), guard);
        QVERIFY(!result);
        QCOMPARE(result.error(), QStringLiteral("Could not open the default browser."));
        QVERIFY(!guard.isTaken());
        QVERIFY2(portIsFree(testPort), "the listener is gone");
    }

    void tokenEndpointThatIsNotAUrl() {
        AuthFlowGuard guard;
        // A relative token URL must make the flow fail with some text and free the guard. The text
        // itself is not checked.
        const FlowResult result = authorizeAccount(
            {"gdrive", "drive", "id", "", QUrl("http://127.0.0.1:9/authorize"), QUrl("token"), {}, {}},
            [](const QUrl&) -> std::expected<void, QString> { return {}; }, testSettings(), guard);
        QVERIFY(!result);
        QVERIFY(!result.error().isEmpty());
        QVERIFY(!guard.isTaken());
    }

    // Real Chromium, headless, is sent to the authorization URL, follows the provider's redirect to the
    // listener and shows the success page, which names the provider.
    void signInThroughChromium() {
        FakeOAuthProvider provider;
        // A fresh user data folder, removed with the temporary directory, so Chromium starts
        // without any earlier profile.
        QTemporaryDir profile;
        QVERIFY(profile.isValid());
        AuthFlowGuard guard;
        QByteArray dom;
        std::unique_ptr<BackgroundThread> chromium;
        const UrlOpener opener = [&](const QUrl& url) -> std::expected<void, QString> {
            // The opener returns at once and leaves Chromium to run on its own thread, so the flow
            // can listen meanwhile. The thread writes dom, which the test reads only after
            // finish().
            chromium = std::make_unique<BackgroundThread>([&, url] {
                QProcess process;
                process.start(QStringLiteral("/usr/bin/chromium"),
                              {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                               "--user-data-dir=" + profile.path(), "--dump-dom", url.toString(QUrl::FullyEncoded)});
                // --dump-dom prints the final page once loading has finished. A run past the limit
                // is killed and then given five more seconds to end.
                if (!process.waitForFinished(msecs(kProgramRunLimit)))
                    process.kill();
                process.waitForFinished(5000);
                dom = process.readAllStandardOutput();
            });
            return {};
        };
        ProviderEntry client = clientOf(provider);
        // The onedrive id makes the success page name Microsoft, which is checked in Chromium's
        // page below.
        client.providerId = QStringLiteral("onedrive");
        auto flow = startFlow(client, opener, testSettings(), guard);
        const auto result = waitForResult(flow, 90s);
        QVERIFY2(result, "the sign-in through Chromium ended within 90 seconds");
        QVERIFY2(*result, halvora::test::failureOf(*result));
        QCOMPARE((*result)->accessToken, FakeOAuthProvider::accessToken);
        QVERIFY2(chromium->finish(), "Chromium ended within a minute");
        QVERIFY2(dom.contains("Authentication Successful!"), dom.constData());
        QVERIFY2(dom.contains("Microsoft has securely verified your account."), dom.constData());
        // The fake provider saw exactly one authorization request, so Chromium loaded the URL
        // once.
        QCOMPARE(provider.authorizationRequests().size(), 1);
    }
};

HALVORA_TEST_MAIN(TestAuthorizationFlow)
#include "test_authorization_flow.moc"
