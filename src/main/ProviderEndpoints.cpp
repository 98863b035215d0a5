/*
 * Returns value-initialized catalogue and Graph settings from an empty brace list.
 */
#include "ProviderEndpoints.h"

namespace halvora::main {

ProviderEndpoints providerEndpoints() {
    return {};
}

} // namespace halvora::main
