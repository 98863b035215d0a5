#include "ProviderEndpoints.h"

namespace halvora::app {

ProviderEndpoints providerEndpoints() {
    return {};
}

} // namespace halvora::app
