#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "base/SecureStoreTexts.h"

namespace halvora::platform {

// The platform's secure store: the Secret Service on Linux, the Credential Manager on Windows.
// An entry is addressed by a service name and a user name and holds one UTF-8 text. There is no
// fallback to a file: where no secure store is available every operation fails and nothing is
// written. Each operation waits at most `timeout` for the store (an unlock prompt included).

/// @return the entry's text, std::nullopt when there is no entry, or why not.
std::expected<std::optional<std::string>, base::SecureStoreError>
readSecureEntry(const std::string& service, const std::string& user, std::chrono::milliseconds timeout);

/// Creates or replaces an entry. @return nothing, or why not.
std::expected<void, base::SecureStoreError> writeSecureEntry(const std::string& service, const std::string& user,
                                                             const std::string& value,
                                                             std::chrono::milliseconds timeout);

/// @return nothing, or why not (SecureStoreError::Kind::NoEntry when there is no entry).
std::expected<void, base::SecureStoreError> deleteSecureEntry(const std::string& service, const std::string& user,
                                                              std::chrono::milliseconds timeout);

} // namespace halvora::platform
