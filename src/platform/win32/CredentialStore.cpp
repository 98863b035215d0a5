/*
 * Reads, writes and deletes generic Windows credentials whose target name is built from a service
 * and a user. The value is stored as its own UTF-8 bytes and turned back into text on reading by
 * storedValueText. System error numbers become SecureStoreError values through credentialError,
 * together with the system's text for them.
 */
#include "platform/win32/CredentialStore.h"

#include <windows.h>

#include <wincred.h>

#include "base/SecureStoreTexts.h"
#include "platform/win32/CredentialTexts.h"
#include "platform/win32/WideText.h"

namespace halvora::platform::win32 {

namespace {

base::SecureStoreError failure(DWORD error) {
    return credentialError(error, osErrorText(error));
}

base::SecureStoreError lastFailure() {
    return failure(GetLastError());
}

// The entry's target name as the system is to store it, never another one.
std::expected<std::wstring, base::SecureStoreError> targetOf(const std::string& service, const std::string& user) {
    // widenExactly fails instead of substituting characters, so a name it cannot convert exactly
    // is refused rather than pointing at another entry.
    const auto target = widenExactly(credentialTargetName(service, user));
    if (!target)
        return std::unexpected(failure(target.error()));
    return *target;
}

} // namespace

std::expected<std::optional<std::string>, base::SecureStoreError> readCredential(const std::string& service,
                                                                                 const std::string& user) {
    const auto target = targetOf(service, user);
    if (!target)
        return std::unexpected(target.error());
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        // A missing entry is not an error: it gives an empty optional, while any other failure is
        // reported.
        if (GetLastError() == ERROR_NOT_FOUND)
            return std::optional<std::string>();
        return std::unexpected(lastFailure());
    }
    // The bytes are copied before CredFree releases the buffer the system allocated.
    const std::string bytes(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    CredFree(credential);
    // storedValueText checks the bytes read back and may refuse them with its own error.
    auto text = base::storedValueText(bytes);
    if (!text)
        return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

std::expected<void, base::SecureStoreError> writeCredential(const std::string& service, const std::string& user,
                                                            const std::string& value) {
    // The attributes are checked before anything is converted; a refusal is reported as
    // Kind::Failed with the checker's text.
    if (auto checked = checkCredentialAttributes(service, user, value); !checked)
        return std::unexpected(base::SecureStoreError{base::SecureStoreError::Kind::Failed, checked.error()});
    auto target = targetOf(service, user);
    if (!target)
        return std::unexpected(target.error());
    auto userName = widenExactly(user);
    if (!userName)
        return std::unexpected(failure(userName.error()));
    // The value is widened only to prove it is valid UTF-8. The blob keeps the UTF-8 bytes, which
    // is what readCredential reads back.
    if (!widenExactly(value))
        return std::unexpected(failure(ERROR_NO_UNICODE_TRANSLATION));
    // A copy is made because CredentialBlob is a non-const pointer and value is const.
    std::string blob = value;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target->data();
    credential.UserName = userName->data();
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    // The markers follow the user as the engine's configuration in the roaming folder does.
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    if (!CredWriteW(&credential, 0))
        return std::unexpected(lastFailure());
    return {};
}

std::expected<void, base::SecureStoreError> deleteCredential(const std::string& service, const std::string& user) {
    const auto target = targetOf(service, user);
    if (!target)
        return std::unexpected(target.error());
    // Unlike reading, deleting an entry that does not exist is reported as a failure with the
    // system's error.
    if (!CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0))
        return std::unexpected(lastFailure());
    return {};
}

} // namespace halvora::platform::win32
