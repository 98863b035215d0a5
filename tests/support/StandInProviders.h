#pragma once

#include <QUrl>

#include "auth/oauth2/ProviderCatalogue.h"

namespace halvora::test {

/// Points every host of every provider in the catalogue at one stand-in provider, a base URL on
/// 127.0.0.1. A provider with one region keeps having one.
void pointEveryHostAt(auth::oauth2::CatalogueSettings& catalogue, const QUrl& base);

/// Gives every provider in the catalogue the same registration; an empty one sends every browser
/// sign-in through the engine's own.
void registerEveryProvider(auth::oauth2::CatalogueSettings& catalogue, const auth::oauth2::ClientCredentials& registration);

} // namespace halvora::test
