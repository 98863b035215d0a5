#pragma once

#include <expected>
#include <optional>
#include <string>

#include "base/SecureStoreTexts.h"

// Entries of the Windows Credential Manager: generic credentials of the current user, addressed by
// a service name and a user name, holding UTF-8 text. Failures come as the secure store's errors
// (SecureStoreTexts.h); the calls return at once, there is no prompt to wait for.
namespace halvora::platform::win32 {

/// @return the entry's text, std::nullopt when there is none, or why not.
std::expected<std::optional<std::string>, base::SecureStoreError> readCredential(const std::string& service,
                                                                                 const std::string& user);

/// Creates or replaces an entry. @return nothing, or why not.
std::expected<void, base::SecureStoreError> writeCredential(const std::string& service, const std::string& user,
                                                            const std::string& value);

/// @return nothing, or why not (SecureStoreError::Kind::NoEntry when there is no entry).
std::expected<void, base::SecureStoreError> deleteCredential(const std::string& service, const std::string& user);

} // namespace halvora::platform::win32
