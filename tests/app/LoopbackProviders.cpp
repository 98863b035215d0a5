// The providers of the application that the sign-in tests start: every provider host and Microsoft
// Graph at one fake provider on 127.0.0.1, at the port this test build was configured with
// (HALVORA_TEST_PROVIDER_PORT), under test registrations that no real provider knows.

#include <QString>
#include <QUrl>

#include "main/ProviderEndpoints.h"

namespace halvora::app {

ProviderEndpoints providerEndpoints() {
    const QUrl base(QStringLiteral("http://127.0.0.1:%1").arg(HALVORA_TEST_PROVIDER_PORT));
    ProviderEndpoints endpoints;
    auto& catalogue = endpoints.catalogue;
    for (QUrl* host : {&catalogue.googleAuthorizationBase, &catalogue.googleTokenBase, &catalogue.microsoftIdentityBase,
                       &catalogue.dropboxWebBase, &catalogue.dropboxApiBase, &catalogue.pcloudWebBase,
                       &catalogue.pcloudApiBase, &catalogue.pcloudEuropeApiBase, &catalogue.yandexOAuthBase})
        *host = base;
    const oauth2::ClientCredentials test{QStringLiteral("halvora-test-client"), QStringLiteral("halvora-test-secret")};
    catalogue.gdrive = catalogue.onedrive = catalogue.dropbox = catalogue.pcloud = catalogue.yandex = test;
    endpoints.graph.baseUrl = base;
    return endpoints;
}

} // namespace halvora::app
