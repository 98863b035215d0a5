#pragma once

#include "auth/oauth2/GraphSettings.h"
#include "auth/oauth2/ProviderCatalogue.h"

namespace halvora::main {

/// Where this executable reaches the providers connected through the browser and Microsoft Graph,
/// and the client registrations it signs in under.
struct ProviderEndpoints {
    auth::oauth2::CatalogueSettings catalogue;
    auth::oauth2::GraphSettings graph;
};

/// The application's are the providers' published hosts and the registrations this build was
/// configured with (ProviderEndpoints.cpp). The end-to-end tests link the same application with a
/// definition of their own that points every host at a fake provider on 127.0.0.1; nothing is read
/// from the environment.
ProviderEndpoints providerEndpoints();

} // namespace halvora::main
