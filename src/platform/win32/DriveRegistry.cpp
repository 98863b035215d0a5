#include "platform/win32/DriveRegistry.h"

#include <windows.h>

#include <shlobj.h>

#include "base/WindowsCommandText.h"
#include "platform/win32/WideText.h"

namespace halvora::platform::win32 {

namespace {

// Sets the default value of a key below HKEY_CURRENT_USER, making the key where it is missing.
void setDefaultValue(const std::wstring& key, const std::string& value) {
    const std::wstring data = widen(value);
    RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ, data.c_str(),
                    static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

} // namespace

std::wstring driveIconsKey(const std::string& letter) {
    return L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\" + widen(letter);
}

std::wstring explorerDriveKey(const std::string& letter) {
    return L"Software\\Classes\\Applications\\Explorer.exe\\Drives\\" + widen(letter);
}

void presentDrive(const std::string& letter, const std::string& volumeLabel,
                  const std::optional<std::string>& iconPath) {
    setDefaultValue(driveIconsKey(letter) + L"\\DefaultLabel", volumeLabel);
    if (!iconPath)
        return;
    // Explorer reads the path as it is: with Windows' separators, not Qt's.
    const std::string icon = base::nativeSeparators(*iconPath);
    setDefaultValue(driveIconsKey(letter) + L"\\DefaultIcon", icon);
    setDefaultValue(explorerDriveKey(letter) + L"\\DefaultIcon", icon);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

void forgetDrive(const std::string& letter) {
    // A key that is not there is nothing to remove.
    RegDeleteTreeW(HKEY_CURRENT_USER, driveIconsKey(letter).c_str());
    RegDeleteTreeW(HKEY_CURRENT_USER, explorerDriveKey(letter).c_str());
}

} // namespace halvora::platform::win32
