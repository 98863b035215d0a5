// The providers of the application that the own-flow sign-in tests start: the providers' published
// hosts, as the product has them, under test registrations that no real provider knows, so that
// start_auth takes the application's own browser flow (the product's default build has none and
// signs in through the engine).

#include <QString>

#include "StandInProviders.h"
#include "main/ProviderEndpoints.h"

namespace halvora::main {

ProviderEndpoints providerEndpoints() {
    ProviderEndpoints endpoints;
    test::registerEveryProvider(endpoints.catalogue,
                                {QStringLiteral("halvora-test-client"), QStringLiteral("halvora-test-secret")});
    return endpoints;
}

} // namespace halvora::main
