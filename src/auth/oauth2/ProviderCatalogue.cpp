/*
 * Builds provider entries from the compiled provider table and the hosts in CatalogueSettings.
 * publishedHosts gathers, for each provider with browser sign-in, the scheme, host and port of its
 * published endpoints plus the credentials this build was configured with. lookupProvider then
 * joins an account id's provider and region with those hosts: each published endpoint keeps its
 * path (and, for the account lookup, its query) but is moved onto the configured host, which lets
 * tests redirect every call to 127.0.0.1.
 */
#include "auth/oauth2/ProviderCatalogue.h"

#include <QStringView>

#include "auth/oauth2/BuiltInCredentials.h"
#include "vfs/Providers.h"

namespace halvora::auth::oauth2 {

namespace {

struct BuiltInRow {
    QStringView providerId;
    QStringView id;
    QStringView secret;
};

// The values come from the build's configuration, so that a packager sets the registrations
// without touching the source.
constexpr BuiltInRow kBuiltIn[] = {HALVORA_BUILT_IN_CREDENTIALS};

// The published endpoint's path on the host of the settings.
QUrl endpoint(const QUrl& base, QStringView published) {
    QUrl url = base;
    url.setPath(QUrl(published.toString()).path());
    return url;
}

// The published endpoint's path and query on the host of the settings.
QUrl endpointWithQuery(const QUrl& base, QStringView published) {
    const QUrl publishedUrl(published.toString());
    QUrl url = endpoint(base, published);
    // The query is copied in its encoded form so that its percent-escapes reach the request
    // unchanged.
    url.setQuery(publishedUrl.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// Scheme, host and port of a published endpoint; empty for none.
QUrl hostOf(QStringView published) {
    // An empty published endpoint gives an empty QUrl, which is how a provider without a European
    // endpoint or an account lookup gets empty bases.
    return QUrl(published.toString()).adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

} // namespace

ClientCredentials CatalogueSettings::builtInCredentials(const QString& providerId) {
    // The first row with the provider id wins; an id with no row gets empty credentials.
    for (const BuiltInRow& row : kBuiltIn) {
        if (row.providerId == providerId)
            return {row.id.toString(), row.secret.toString()};
    }
    return {};
}

QHash<QString, ProviderHosts> CatalogueSettings::publishedHosts() {
    QHash<QString, ProviderHosts> hosts;
    for (const vfs::Provider& provider : vfs::providers()) {
        // Providers that are not signed in through the browser get no hosts, so lookupProvider
        // finds no entry for them.
        if (!provider.browserSignIn)
            continue;
        const vfs::BrowserSignIn& signIn = *provider.browserSignIn;
        const QString id = provider.id.toString();
        hosts.insert(id, {hostOf(signIn.authorizationEndpoint), hostOf(signIn.tokenEndpoint),
                          hostOf(signIn.europeTokenEndpoint), builtInCredentials(id),
                          provider.accountLookup ? hostOf(provider.accountLookup->endpoint) : QUrl()});
    }
    return hosts;
}

ProviderLookup lookupProvider(const QString& accountId, const CatalogueSettings& settings) {
    return lookupProvider(vfs::AccountId::split(accountId), settings);
}

ProviderLookup lookupProvider(const vfs::AccountId& id, const CatalogueSettings& settings) {
    // The id's provider and region are returned even when no entry is found: an unknown provider,
    // one without browser sign-in, or one missing from the settings.
    ProviderLookup lookup{id.providerId, std::nullopt, id.region};

    const vfs::Provider* provider = vfs::findProvider(id.providerId);
    const auto hosts = settings.providers.constFind(id.providerId);
    if (!provider || !provider->browserSignIn || hosts == settings.providers.constEnd())
        return lookup;
    const vfs::BrowserSignIn& signIn = *provider->browserSignIn;
    // An id marked European falls back to the default endpoints when the provider has no European
    // token endpoint; the returned region still says Europe.
    const bool europe = id.region == Region::Europe && !signIn.europeTokenEndpoint.isEmpty();
    lookup.entry = ProviderEntry{
        .providerId = id.providerId,
        .backendName = provider->backend.toString(),
        .clientId = hosts->registration.id,
        .clientSecret = hosts->registration.secret,
        .authorizationEndpoint = endpoint(hosts->authorizationBase, signIn.authorizationEndpoint),
        .tokenEndpoint = europe ? endpoint(hosts->europeApiBase, signIn.europeTokenEndpoint)
                                : endpoint(hosts->tokenBase, signIn.tokenEndpoint),
        .scopes = signIn.scopes.toString().split(u' ', Qt::SkipEmptyParts),
        .apiHostname = europe ? hosts->europeApiBase.host() : QString(),
        .driveInRemote = provider->engine.driveInRemote,
    };
    // The account lookup is left out when the provider defines none or the settings give it no
    // host.
    if (provider->accountLookup && !hosts->accountApiBase.isEmpty()) {
        const vfs::AccountLookup& account = *provider->accountLookup;
        // Only an endpoint on the account's API host moves to the European base; any other
        // endpoint stays on the default account host.
        const QUrl& base = europe && account.onAccountHost ? hosts->europeApiBase : hosts->accountApiBase;
        lookup.entry->accountLookup = AccountLookupRequest{
            .url = endpointWithQuery(base, account.endpoint),
            .post = account.post,
            .authScheme = account.authScheme.toString(),
            .idField = account.idField.toString(),
            .nameField = account.nameField.toString(),
            .onAccountHost = account.onAccountHost,
            .wait = settings.accountLookupWait,
        };
    }
    return lookup;
}

} // namespace halvora::auth::oauth2
