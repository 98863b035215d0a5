#pragma once

#include <QString>

namespace halvora::test {

/// An account id of the provider that no other test uses: tests run in parallel against one keyring
/// and one engine configuration. Shaped as the page makes added accounts' ids: the provider id, "-"
/// and a number.
QString freshAccountId(const QString& providerId);

} // namespace halvora::test
