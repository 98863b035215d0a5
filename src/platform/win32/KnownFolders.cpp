#include "platform/win32/KnownFolders.h"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

namespace halvora::platform::win32 {

std::optional<std::filesystem::path> roamingAppDataFolder() {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && path)
        folder = std::filesystem::path(path);
    // The buffer is the caller's to free even when the call fails.
    CoTaskMemFree(path);
    return folder;
}

} // namespace halvora::platform::win32
