#include "platform/SecureStore.h"

#include "platform/win32/CredentialStore.h"

namespace halvora::platform {

// The Credential Manager answers at once: there is no store process and no prompt to wait for, so
// the timeout has nothing to bound.

std::expected<std::optional<std::string>, base::SecureStoreError>
readSecureEntry(const std::string& service, const std::string& user, std::chrono::milliseconds) {
    return win32::readCredential(service, user);
}

std::expected<void, base::SecureStoreError> writeSecureEntry(const std::string& service, const std::string& user,
                                                             const std::string& value, std::chrono::milliseconds) {
    return win32::writeCredential(service, user, value);
}

std::expected<void, base::SecureStoreError> deleteSecureEntry(const std::string& service, const std::string& user,
                                                              std::chrono::milliseconds) {
    return win32::deleteCredential(service, user);
}

} // namespace halvora::platform
