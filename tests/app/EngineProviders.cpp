// The providers of the application that the engine sign-in tests start: no client registration for
// any provider, so every browser sign-in goes through the engine's own ("rclone authorize", which the
// test points at its fake provider through RCLONE_<BACKEND>_AUTH_URL and _TOKEN_URL), and Microsoft
// Graph at the fake provider on 127.0.0.1 (HALVORA_TEST_PROVIDER_PORT).

#include <QString>
#include <QUrl>

#include "StandInProviders.h"
#include "main/ProviderEndpoints.h"

namespace halvora::main {

ProviderEndpoints providerEndpoints() {
    ProviderEndpoints endpoints;
    test::registerEveryProvider(endpoints.catalogue, {});
    endpoints.graph.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(HALVORA_TEST_PROVIDER_PORT));
    return endpoints;
}

} // namespace halvora::main
