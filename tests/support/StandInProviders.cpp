#include "StandInProviders.h"

namespace halvora::test {

void pointEveryHostAt(oauth2::CatalogueSettings& catalogue, const QUrl& base) {
    for (oauth2::ProviderHosts& provider : catalogue.providers) {
        for (QUrl* host :
             {&provider.authorizationBase, &provider.tokenBase, &provider.europeApiBase, &provider.accountApiBase}) {
            if (!host->isEmpty())
                *host = base;
        }
    }
}

void registerEveryProvider(oauth2::CatalogueSettings& catalogue, const oauth2::ClientCredentials& registration) {
    for (oauth2::ProviderHosts& provider : catalogue.providers)
        provider.registration = registration;
}

} // namespace halvora::test
