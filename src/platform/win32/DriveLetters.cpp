#include "platform/win32/DriveLetters.h"

#include <cctype>
#include <string>

#include <windows.h>

#include "base/BoundedLooks.h"

namespace halvora::platform::win32 {

namespace {

std::wstring rootOf(char letter) {
    return {wchar_t(std::toupper(static_cast<unsigned char>(letter))), L':', L'\\'};
}

} // namespace

bool driveLetterInUse(char letter) {
    const char upper = char(std::toupper(static_cast<unsigned char>(letter)));
    if (upper < 'A' || upper > 'Z')
        return false;
    if (GetLogicalDrives() & (1u << (upper - 'A')))
        return true;
    return GetDriveTypeW(rootOf(upper).c_str()) != DRIVE_NO_ROOT_DIR;
}

std::optional<unsigned long> lookWithin(char key, std::chrono::milliseconds timeout,
                                        std::function<unsigned long()> work) {
    // Never destroyed: a stuck look may still end while the process exits.
    static auto* const looks = new base::BoundedLooks<char, unsigned long>;
    return looks->lookWithin(key, timeout, std::move(work), ERROR_NOT_ENOUGH_MEMORY);
}

unsigned long listDriveRoot(char letter) {
    // A drive without its medium (an empty card reader) would otherwise bring up the "No disk"
    // dialog and hold this thread until someone answers it.
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, nullptr);
    // Listing the root asks the drive's file system itself, never a cache.
    WIN32_FIND_DATAW found{};
    const std::wstring pattern = rootOf(letter) + L'*';
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        // An empty root folder has nothing to find, and answered all the same.
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? 0 : error;
    }
    FindClose(search);
    return 0;
}

std::optional<unsigned long> lookAtDriveRoot(char letter, std::chrono::milliseconds timeout) {
    const char key = char(std::toupper(static_cast<unsigned char>(letter)));
    return lookWithin(key, timeout, [key] { return listDriveRoot(key); });
}

} // namespace halvora::platform::win32
