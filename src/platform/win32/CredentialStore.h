#pragma once

#include <expected>
#include <optional>
#include <string>

// Entries of the Windows Credential Manager: generic credentials of the current user, addressed by
// a service name and a user name, holding UTF-8 text. Failures come as the secure store's texts
// (SecureStoreTexts.h); the calls return at once, there is no prompt to wait for.
namespace halvora::platform::win32 {

/// @return the entry's text, std::nullopt when there is none, or the store's error text.
std::expected<std::optional<std::string>, std::string> readCredential(const std::string& service,
                                                                      const std::string& user);

/// Creates or replaces an entry. @return nothing, or the store's error text.
std::expected<void, std::string> writeCredential(const std::string& service, const std::string& user,
                                                 const std::string& value);

/// @return nothing, or the store's error text ("No matching entry found in secure storage" when
/// there is no entry).
std::expected<void, std::string> deleteCredential(const std::string& service, const std::string& user);

} // namespace halvora::platform::win32
