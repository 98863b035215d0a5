#include "platform/win32/CredentialStore.h"

#include <windows.h>

#include <wincred.h>

#include "base/SecureStoreTexts.h"
#include "platform/win32/CredentialTexts.h"
#include "platform/win32/WideText.h"

namespace halvora::platform::win32 {

namespace {

std::string errorText(DWORD error) {
    return credentialErrorText(error, osErrorText(error));
}

std::string lastErrorText() {
    return errorText(GetLastError());
}

// The entry's target name as the system is to store it, never another one.
std::expected<std::wstring, std::string> targetOf(const std::string& service, const std::string& user) {
    const auto target = widenExactly(credentialTargetName(service, user));
    if (!target)
        return std::unexpected(errorText(target.error()));
    return *target;
}

} // namespace

std::expected<std::optional<std::string>, std::string> readCredential(const std::string& service,
                                                                      const std::string& user) {
    const auto target = targetOf(service, user);
    if (!target)
        return std::unexpected(target.error());
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target->c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        if (GetLastError() == ERROR_NOT_FOUND)
            return std::optional<std::string>();
        return std::unexpected(lastErrorText());
    }
    const std::string bytes(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    CredFree(credential);
    auto text = base::storedValueText(bytes);
    if (!text)
        return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

std::expected<void, std::string> writeCredential(const std::string& service, const std::string& user,
                                                 const std::string& value) {
    if (auto checked = checkCredentialAttributes(service, user, value); !checked)
        return checked;
    auto target = targetOf(service, user);
    if (!target)
        return std::unexpected(target.error());
    auto userName = widenExactly(user);
    if (!userName)
        return std::unexpected(errorText(userName.error()));
    if (!widenExactly(value))
        return std::unexpected(errorText(ERROR_NO_UNICODE_TRANSLATION));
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
        return std::unexpected(lastErrorText());
    return {};
}

std::expected<void, std::string> deleteCredential(const std::string& service, const std::string& user) {
    const auto target = targetOf(service, user);
    if (!target)
        return std::unexpected(target.error());
    if (!CredDeleteW(target->c_str(), CRED_TYPE_GENERIC, 0))
        return std::unexpected(lastErrorText());
    return {};
}

} // namespace halvora::platform::win32
