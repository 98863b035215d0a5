#pragma once

#include <chrono>
#include <optional>

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "vfs/AccountId.h"

namespace halvora::auth::oauth2 {

using vfs::Region;

/// The application's registration with one provider.
struct ClientCredentials {
    QString id;
    /// Empty for a public client without secret.
    QString secret;
};

/// Where one provider is reached and under which registration. Each host is a base URL: scheme,
/// host and, where it is not the scheme's, port.
struct ProviderHosts {
    QUrl authorizationBase;
    QUrl tokenBase;
    /// The API host of the European region; empty for a provider with one region. Its host name is
    /// also what the engine is told to talk to for such accounts.
    QUrl europeApiBase;
    ClientCredentials registration;
    /// Where the provider is asked who signed in (of the default region); empty for a provider that
    /// cannot be asked.
    QUrl accountApiBase{};
};

/// Where the providers are reached and under which registrations. The defaults are the providers'
/// published hosts and the credentials compiled into this build; tests point the hosts at
/// 127.0.0.1.
struct CatalogueSettings {
    /// By provider id, one for each provider that is signed in through the browser.
    QHash<QString, ProviderHosts> providers = publishedHosts();
    /// How long asking a provider who signed in may take; the sign-in counts without the answer.
    std::chrono::milliseconds accountLookupWait{5000};

    /// The providers' published hosts under the credentials this build was configured with.
    static QHash<QString, ProviderHosts> publishedHosts();
    /// The credentials this build was configured with (HALVORA_<PROVIDER>_CLIENT_ID and
    /// HALVORA_<PROVIDER>_CLIENT_SECRET); empty for a provider the build has no registration for.
    static ClientCredentials builtInCredentials(const QString& providerId);
};

/// How to ask a provider who signed in, for one account.
struct AccountLookupRequest {
    /// Already chosen for the account's region.
    QUrl url;
    bool post = false;
    /// The scheme of the Authorization header ("Bearer").
    QString authScheme;
    /// Dotted paths into the JSON answer.
    QString idField;
    QString nameField;
    /// The endpoint lies on the account's API host: an API host that a sign-in names replaces url's.
    bool onAccountHost = false;
    std::chrono::milliseconds wait{5000};
};

/// What the application needs to know about a provider connected through the browser.
struct ProviderEntry {
    QString providerId;
    /// The engine backend that serves the provider: the "type" of the account's remote.
    QString backendName;
    QString clientId;
    /// Empty for a public client.
    QString clientSecret;
    QUrl authorizationEndpoint;
    /// Already chosen for the account's region.
    QUrl tokenEndpoint;
    /// Requested scopes; sent joined by single spaces.
    QStringList scopes;
    /// The API host the engine must talk to for this account, when it is not the backend's default
    /// (pCloud's European region); empty otherwise.
    QString apiHostname;
    /// The remote must name the account's drive, which a sign-in looks up (OneDrive).
    bool driveInRemote = false;
    /// None for a provider that cannot be asked who signed in.
    std::optional<AccountLookupRequest> accountLookup = std::nullopt;
};

/// An account id taken apart.
struct ProviderLookup {
    /// The text before the first "-", or the whole id when it has none.
    QString providerId;
    /// The provider's entry, or nothing when the provider is not connected through the browser.
    std::optional<ProviderEntry> entry;
    Region region = Region::Default;
};

/// Takes an account id apart ("pcloud-eu-1700000000000": pCloud, European region) and finds its
/// provider among those signed in through the browser (compared exactly).
ProviderLookup lookupProvider(const QString& accountId, const CatalogueSettings& settings);
/// lookupProvider() of an id already taken apart.
ProviderLookup lookupProvider(const vfs::AccountId& id, const CatalogueSettings& settings);

} // namespace halvora::auth::oauth2
