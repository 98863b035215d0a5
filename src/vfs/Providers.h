#pragma once

#include <optional>
#include <span>

#include <QString>
#include <QStringView>

namespace halvora::vfs {

/// How a provider is signed in through the browser, as the provider publishes it.
struct BrowserSignIn {
    /// The company that signs the provider's users in ("Google"), as the page after a sign-in names it.
    QStringView company;
    /// Scheme and host of the OAuth 2.0 authorization endpoint, and its path.
    QStringView authorizationHost;
    QStringView authorizationPath;
    /// Scheme and host of the token endpoint, and its path.
    QStringView tokenHost;
    QStringView tokenPath;
    /// The API host of the European region: the token endpoint of such accounts is there, and the
    /// engine is told to talk to it. Empty for a provider with one region.
    QStringView europeApiHost;
    /// The scopes asked for, separated by single spaces; may be empty.
    QStringView scopes;
    /// Whether a registration must have a client secret: the engine refreshes a remote without one by
    /// sending a secret of its own next to our client id, which this provider refuses.
    bool needsClientSecret;
};

/// One provider of the application. Its drive icon is icons/<id>.ico and its toast picture
/// icons/<id>.png. The application's registration with a provider signed in through the browser is
/// a setting of the build (cmake/ClientCredentials.cmake), looked up by id.
struct Provider {
    /// The text before the first "-" of its account ids.
    QStringView id;
    /// The product's name, as drive labels and notices show it.
    QStringView label;
    /// The engine backend that serves it: the "type" of an account's remote.
    QStringView backend;
    /// None for a provider connected with e-mail address and password (Mega).
    std::optional<BrowserSignIn> browserSignIn;
};

/// Every provider, in the page's order.
std::span<const Provider> providers();

/// The provider with exactly this id; none for another text.
const Provider* findProvider(QStringView id);

} // namespace halvora::vfs
