/*
 * Runs the loopback PKCE sign-in. authorizeAccount takes the guard, makes the PKCE values and the
 * redirect URI, and checks every URL before the browser is involved. It starts the listener before
 * opening the browser, so the redirect always has somewhere to land. It serves requests until one
 * is judged final or the deadline passes, then exchanges the code. The Hold's destructor frees the
 * guard on every early return.
 */
#include "auth/oauth2/AuthorizationFlow.h"

#include "auth/oauth2/AuthorizationRequest.h"
#include "auth/oauth2/Pkce.h"
#include "auth/oauth2/RedirectRequest.h"

namespace halvora::auth::oauth2 {

QString redirectUri(quint16 port) {
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}

std::expected<TokenPair, QString> authorizeAccount(const ProviderEntry& provider, const UrlOpener& opener,
                                                   const FlowSettings& settings, AuthFlowGuard& guard) {
    std::optional<AuthFlowGuard::Hold> hold = guard.take();
    if (!hold)
        return std::unexpected(QStringLiteral("An authentication process is already in progress. Please check your "
                                              "browser or try again in a few minutes."));

    const PkceValues pkce = makePkceValues();
    const QString redirect = redirectUri(settings.port);
    // The token endpoint is checked here so that a bad entry fails before the browser opens, not
    // after the user has signed in.
    if (auto absolute = checkAbsoluteUrl(provider.tokenEndpoint); !absolute)
        return std::unexpected(absolute.error());
    if (auto parsed = parseAbsoluteUrl(redirect); !parsed)
        return std::unexpected(parsed.error());
    const auto url = authorizationUrl(
        {provider.authorizationEndpoint, provider.clientId, pkce.state, pkce.challenge, redirect, provider.scopes});
    if (!url)
        return std::unexpected(url.error());

    // The port must be listening before the browser is sent to the provider.
    auto listener = LoopbackListener::start(settings.port, settings.connections);
    if (!listener)
        return std::unexpected(listener.error());

    if (auto opened = opener(*url); !opened)
        return std::unexpected(opened.error());
    // The wait counts from after the browser was opened, as redirectWait says.
    const QDeadlineTimer deadline(settings.redirectWait);

    std::optional<RedirectVerdict> outcome;
    // The handler returns the response and whether serving should stop. Only a provider error or a
    // code stops it and sets outcome. Malformed or unknown requests, such as a browser's favicon
    // fetch, are answered and listening goes on.
    const auto handle = [&](const QByteArray& target) -> LoopbackListener::Handled {
        const RedirectVerdict verdict = judgeRedirect(target, redirect, pkce.state);
        switch (verdict.kind) {
        case RedirectVerdict::Kind::Malformed:
            return {{500, {}, {}}, false};
        case RedirectVerdict::Kind::NotFound:
            return {{404, "text/plain", "Not Found"}, false};
        case RedirectVerdict::Kind::ProviderError:
            outcome = verdict;
            return {{200, "text/html", failurePage(verdict.value)}, true};
        case RedirectVerdict::Kind::Code:
            outcome = verdict;
            return {{200, "text/html", successPage(signInProviderName(provider.providerId))}, true};
        }
        // Reached only for a kind outside the switch; it is answered like a malformed request.
        return {{500, {}, {}}, false};
    };
    const auto served = (*listener)->serve(handle, deadline, settings.receiveSlice);
    // The listener is closed before the code exchange, which can take up to exchangeLimit.
    listener->reset();
    if (!served)
        return std::unexpected(served.error());
    // An end without an outcome is reported as a time-out too.
    if (*served == LoopbackListener::ServeEnd::DeadlineReached || !outcome)
        return std::unexpected(QStringLiteral("Authentication timed out. Please try again."));
    if (outcome->kind == RedirectVerdict::Kind::ProviderError)
        return std::unexpected(QStringLiteral("OAuth error from provider: ") + outcome->value);

    auto tokens = exchangeCode(
        {provider.tokenEndpoint, provider.clientId, provider.clientSecret, outcome->value, pkce.verifier, redirect},
        settings.exchangeLimit);
    // The guard is freed before the tokens are returned; the Hold's destructor then has nothing
    // left to do.
    hold->release();
    return tokens;
}

} // namespace halvora::auth::oauth2
