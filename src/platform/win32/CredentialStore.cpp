#include "platform/win32/CredentialStore.h"

#include <windows.h>

#include <wincred.h>

#include "platform/SecureStoreTexts.h"
#include "platform/win32/WideText.h"

namespace halvora::platform::win32 {

namespace {

std::string lastErrorText() {
    const DWORD error = GetLastError();
    return credentialErrorText(error, osErrorText(error));
}

} // namespace

std::expected<std::optional<std::string>, std::string> readCredential(const std::string& service,
                                                                      const std::string& user) {
    const std::wstring target = widen(credentialTargetName(service, user));
    PCREDENTIALW credential = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
        if (GetLastError() == ERROR_NOT_FOUND)
            return std::optional<std::string>();
        return std::unexpected(lastErrorText());
    }
    const std::string bytes(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    CredFree(credential);
    auto text = credentialValueText(bytes);
    if (!text)
        return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

std::expected<void, std::string> writeCredential(const std::string& service, const std::string& user,
                                                 const std::string& value) {
    if (auto checked = checkCredentialAttributes(service, user, value); !checked)
        return checked;
    std::wstring target = widen(credentialTargetName(service, user));
    std::wstring userName = widen(user);
    std::string blob = value;
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = userName.data();
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(blob.data());
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    // The markers follow the user as the engine's configuration in the roaming folder does.
    credential.Persist = CRED_PERSIST_ENTERPRISE;
    if (!CredWriteW(&credential, 0))
        return std::unexpected(lastErrorText());
    return {};
}

std::expected<void, std::string> deleteCredential(const std::string& service, const std::string& user) {
    const std::wstring target = widen(credentialTargetName(service, user));
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0))
        return std::unexpected(lastErrorText());
    return {};
}

} // namespace halvora::platform::win32
