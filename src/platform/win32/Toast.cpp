/*
 * Registers an AppUserModelID under the current user's Classes key, with the name and icon Windows
 * shows for it, and removes that key tree again. Toasts are shown by running a PowerShell script
 * through the given runner and are judged by its exit code.
 */
#include "platform/win32/Toast.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace halvora::platform::win32 {

namespace {

bool setValue(const std::wstring& key, const wchar_t* name, DWORD type, const std::string& value) {
    const std::wstring data = widen(value);
    // The byte count includes the terminating null: "abc" is 4 wide characters, so 8 bytes.
    return RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name, type, data.c_str(),
                           static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

} // namespace

std::wstring toastSenderKey(const std::string& appId) {
    return L"Software\\Classes\\AppUserModelId\\" + widen(appId);
}

bool registerToastSender(const std::string& appId, const std::string& displayName, const std::string& iconPath) {
    const std::wstring key = toastSenderKey(appId);
    // Both values are written even when the first write fails, and the result is false if either
    // one failed.
    const bool named = setValue(key, L"DisplayName", REG_SZ, displayName);
    return setValue(key, L"IconUri", REG_EXPAND_SZ, base::nativeSeparators(iconPath)) && named;
}

void forgetToastSender(const std::string& appId) {
    RegDeleteTreeW(HKEY_CURRENT_USER, toastSenderKey(appId).c_str());
}

bool showToast(const CommandRunner& run, const base::ToastText& toast) {
    const auto outcome = run("powershell", base::powershellArguments(base::toastScript(toast)), kToastRunLimit);
    return outcome && outcome->exitCode == 0;
}

} // namespace halvora::platform::win32
