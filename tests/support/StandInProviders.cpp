/*
 * Rewrites a provider catalogue in place for tests: one function points every non-empty host URL
 * at a single base, and the other copies one registration into every provider.
 */
#include "StandInProviders.h"

namespace halvora::test {

void pointEveryHostAt(auth::oauth2::CatalogueSettings& catalogue, const QUrl& base) {
    for (auth::oauth2::ProviderHosts& provider : catalogue.providers) {
        for (QUrl* host :
             {&provider.authorizationBase, &provider.tokenBase, &provider.europeApiBase, &provider.accountApiBase}) {
            // An empty host stays empty, so a provider without a Europe API base does not gain
            // one.
            if (!host->isEmpty())
                *host = base;
        }
    }
}

void registerEveryProvider(auth::oauth2::CatalogueSettings& catalogue, const auth::oauth2::ClientCredentials& registration) {
    for (auth::oauth2::ProviderHosts& provider : catalogue.providers)
        provider.registration = registration;
}

} // namespace halvora::test
