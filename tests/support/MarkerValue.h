#pragma once

#include <optional>

#include <QString>

#include "auth/oauth2/ConnectionMarker.h"

namespace halvora::test {

/// The account's connection marker in the secure store: nothing when there is no entry. When the
/// entry cannot be opened, a text that names the store's failure, so that no check passes by it.
std::optional<QString> markerValue(const QString& accountId, const auth::oauth2::SecureStoreSettings& store = {});

} // namespace halvora::test

/// How QtTest shows a marker's value when a comparison fails (found through the value's type).
char* toString(const std::optional<QString>& value);
