// The providers of the application that the sign-in tests start: every provider host and Microsoft
// Graph at one fake provider on 127.0.0.1, at the port this test build was configured with
// (HALVORA_TEST_PROVIDER_PORT), under test registrations that no real provider knows.

#include <QString>
#include <QUrl>

#include "StandInProviders.h"
#include "main/ProviderEndpoints.h"

namespace halvora::main {

ProviderEndpoints providerEndpoints() {
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(HALVORA_TEST_PROVIDER_PORT));
    ProviderEndpoints endpoints;
    test::pointEveryHostAt(endpoints.catalogue, base);
    test::registerEveryProvider(endpoints.catalogue,
                                {QStringLiteral("halvora-test-client"), QStringLiteral("halvora-test-secret")});
    endpoints.graph.baseUrl = base;
    return endpoints;
}

} // namespace halvora::main
