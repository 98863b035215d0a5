/*
 * Turns one request on the loopback listener into a verdict and builds the pages the browser is
 * shown. The target is appended to the redirect URI and strictly parsed, its query pairs are
 * decoded, and the state is checked before the code or error is looked at.
 */
#include "auth/oauth2/RedirectRequest.h"

#include <optional>

#include <QUrl>

#include "auth/oauth2/AuthorizationRequest.h"
#include "vfs/Providers.h"

namespace halvora::auth::oauth2 {

RedirectVerdict judgeRedirect(const QByteArray& target, const QString& redirectUri, const QString& expectedState) {
    using enum RedirectVerdict::Kind;
    // Strict parsing refuses what a lenient parser would mend, such as an absolute-form target
    // ("http://x/" gives "http://127.0.0.1:14322http://x/", whose port is not a number).
    const QUrl url(redirectUri + QString::fromUtf8(target), QUrl::StrictMode);
    if (!url.isValid())
        return {Malformed, {}};

    std::optional<QString> error;
    std::optional<QString> code;
    std::optional<QString> state;
    // A name that occurs more than once keeps the value it has last.
    for (const auto& [name, value] : formDecodePairs(url.query(QUrl::FullyEncoded).toLatin1())) {
        if (name == u"error")
            error = value;
        else if (name == u"code")
            code = value;
        else if (name == u"state")
            state = value;
    }
    // A missing state never equals the expected one, and a provider error carrying a foreign state
    // is also NotFound, because the state is checked first.
    if ((!error && !code) || state != expectedState)
        return {NotFound, {}};
    if (error)
        return {ProviderError, *error};
    return {Code, *code};
}

QByteArray successPage(const QString& providerName) {
    return "<html><body style='font-family: sans-serif; text-align: center; margin-top: 50px;'>"
           "<h1 style='color: #4CAF50;'>Authentication Successful!</h1><p>" +
           providerName.toHtmlEscaped().toUtf8() +
           " has securely verified your account.</p><p>This window will close automatically in 3 seconds...</p>"
           "<script>setTimeout(() => window.close(), 3000);</script></body></html>";
}

QByteArray failurePage(const QString& error) {
    // toHtmlEscaped leaves the single quote alone.
    const QString escaped = error.toHtmlEscaped().replace(u'\'', QStringLiteral("&#39;"));
    return "<html><body><h1 style='color:red;'>Authentication Failed</h1><p>Error: " + escaped.toUtf8() +
           "</p><p>You can close this window.</p></body></html>";
}

QString signInProviderName(const QString& providerId) {
    const vfs::Provider* provider = vfs::findProvider(providerId);
    // A provider without browser sign-in is named by its id.
    return provider && provider->browserSignIn ? provider->browserSignIn->company.toString() : providerId;
}

} // namespace halvora::auth::oauth2
