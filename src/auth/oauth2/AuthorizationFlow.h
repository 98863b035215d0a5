#pragma once

#include <chrono>
#include <expected>
#include <functional>

#include <QString>
#include <QUrl>

#include "auth/oauth2/AuthFlowGuard.h"
#include "auth/oauth2/LoopbackListener.h"
#include "auth/oauth2/ProviderCatalogue.h"
#include "auth/oauth2/TokenExchange.h"

namespace halvora::auth::oauth2 {

/// The fixed values of a sign-in. The defaults are the product's; tests shorten the limits and move
/// the port.
struct FlowSettings {
    quint16 port = 14322;
    /// The longest wait for the browser's redirect, from the moment the browser was opened.
    std::chrono::milliseconds redirectWait = std::chrono::seconds(180);
    /// How often the wait looks at its limit.
    std::chrono::milliseconds receiveSlice = std::chrono::seconds(1);
    /// The limit of the code exchange.
    std::chrono::milliseconds exchangeLimit = std::chrono::seconds(30);
    ConnectionLimits connections;
};

/// Opens a URL in the user's default browser.
/// @return nothing, or the text saying why the browser could not be opened.
using UrlOpener = std::function<std::expected<void, QString>(const QUrl& url)>;

/// The redirect URI of a listener on this port: "http://127.0.0.1:14322" for the product's port.
QString redirectUri(quint16 port);

/// Runs one browser sign-in with a provider: takes the guard, opens the authorization page through
/// opener, waits on the loopback listener for the redirect and exchanges the code at the entry's token
/// endpoint. The guard is free again when this returns, and the listener is gone. Blocks the calling
/// thread; needs no event loop of its own.
/// @return the tokens, or the failure text shown to the user.
std::expected<TokenPair, QString> authorizeAccount(const ProviderEntry& provider, const UrlOpener& opener,
                                                   const FlowSettings& settings = {},
                                                   AuthFlowGuard& guard = AuthFlowGuard::process());

} // namespace halvora::auth::oauth2
