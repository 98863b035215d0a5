/*
 * Checks that WinFsp is installed by reading its InstallDir value from the registry and looking
 * for its 64-bit DLL below that folder.
 */
#include "platform/win32/WinFsp.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace halvora::platform::win32 {

bool winFspInstalled(const std::wstring& key) {
    wchar_t folder[MAX_PATH * 2];
    DWORD size = sizeof folder;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"InstallDir", RRF_RT_REG_SZ, nullptr, folder, &size) !=
        ERROR_SUCCESS)
        return false;
    // The size comes back in bytes and includes the terminating null, so dividing by the size of
    // wchar_t and dropping one gives the character count.
    std::wstring dll(folder, size / sizeof(wchar_t) - 1);
    if (!dll.empty() && dll.back() != L'\\')
        dll += L'\\';
    dll += L"bin\\winfsp-x64.dll";
    const DWORD attributes = GetFileAttributesW(longPath(dll).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace halvora::platform::win32
