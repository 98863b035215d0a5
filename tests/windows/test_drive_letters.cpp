// Drive letters in use and a look at a drive's root, on the letters of a fresh Wine prefix (C: and
// Z:) and on one the test maps and unmaps itself.
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include <windows.h>

#include "WinCheck.h"

#include "platform/win32/DriveLetters.h"
#include "platform/win32/WinFsp.h"

using namespace halvora::platform::win32;
using namespace std::chrono_literals;

namespace {

// A letter that names no drive now, from the end of the alphabet, where nothing maps by itself.
char freeLetter() {
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Y'; letter > 'D'; --letter) {
        const std::wstring root{wchar_t(letter), L':', L'\\'};
        if (!(drives & (1u << (letter - 'A'))) && GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR)
            return letter;
    }
    ::wincheck::skip("every letter from E to Y is in use");
}

} // namespace

WIN_TEST(lettersOfTheSystemAreInUse) {
    // C: is the system drive; a fresh Wine prefix maps Z: to the host's root folder.
    for (const char letter : {'C', 'c', 'Z'}) {
        WIN_CHECK(driveLetterInUse(letter));
        const auto looked = lookAtDriveRoot(letter, 10s);
        WIN_CHECK(looked.has_value() && *looked == 0);
    }
    for (const char notALetter : {'\0', '1', ':', '['})
        WIN_CHECK(!driveLetterInUse(notALetter));
}

WIN_TEST(aLetterIsInUseWhileAFolderIsMappedOnIt) {
    const char letter = freeLetter();
    WIN_CHECK(!driveLetterInUse(letter));
    const auto before = lookAtDriveRoot(letter, 10s);
    WIN_CHECK(before.has_value() && *before != 0);

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / L"halvora-drive-letter";
    std::filesystem::create_directories(folder);
    const std::wstring drive{wchar_t(letter), L':'};
    const std::wstring target = L"\\??\\" + folder.wstring();
    WIN_CHECK(DefineDosDeviceW(DDD_RAW_TARGET_PATH, drive.c_str(), target.c_str()));
    const bool inUse = driveLetterInUse(char(std::tolower(letter)));
    DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH, drive.c_str(), nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);

    // Only the letter is looked at: Wine opens files through its own drive table, which a defined
    // name does not change, so the look at a root is checked on C: and Z: alone.
    WIN_CHECK(inUse);
    WIN_CHECK(!driveLetterInUse(letter));
}

WIN_TEST(aLookThatDoesNotReturnIsGivenUpAndNotRepeated) {
    // Stands in for a drive whose file system never answers, until the test lets it go.
    struct Stuck {
        HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        std::atomic<int> started{0};
        ~Stuck() {
            SetEvent(release);
            CloseHandle(release);
        }
    };
    static Stuck stuck; // outlives the look's thread
    const auto hang = [] {
        ++stuck.started;
        WaitForSingleObject(stuck.release, 60'000);
        return 0ul;
    };
    WIN_CHECK(!lookWithin('#', 200ms, hang).has_value());
    // A later look waits no longer than its own time, and starts no second stuck thread.
    const auto asked = std::chrono::steady_clock::now();
    WIN_CHECK(!lookWithin('#', 100ms, hang).has_value());
    WIN_CHECK(std::chrono::steady_clock::now() - asked < 30s);
    WIN_CHECK(stuck.started == 1);
    // Another key is looked at on its own.
    WIN_CHECK(lookWithin('%', 10s, [] { return 5ul; }) == std::optional<unsigned long>(5));

    // Once the stuck look ends, the next look runs afresh.
    SetEvent(stuck.release);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::optional<unsigned long> outcome;
    while (!(outcome = lookWithin('#', 10s, [] { return 7ul; })).has_value() || *outcome != 7) {
        if (std::chrono::steady_clock::now() >= deadline)
            ::wincheck::fail(__FILE__, __LINE__, "the released look did not end within 10 s");
        Sleep(20);
    }
}

WIN_TEST(theProbeThreadNeverWaitsOnASystemDialog) {
    // The look's own thread lists the root and then says how it treats critical errors: a drive
    // without its medium must fail there at once instead of asking the user through a dialog.
    constexpr unsigned long silent = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    const auto mode = lookWithin('#', 10s, []() -> unsigned long {
        if (listDriveRoot('C') != 0)
            return ~0ul;
        return GetThreadErrorMode();
    });
    WIN_CHECK(mode.has_value());
    WIN_CHECK(*mode != ~0ul);
    WIN_CHECK((*mode & silent) == silent);
}

WIN_TEST(winFspCountsAsInstalledOnlyWithItsEntryAndItsDriver) {
    using namespace halvora::platform::win32;
    // A key of the test's own, shaped as WinFsp's setup writes it.
    const std::wstring key = L"SOFTWARE\\WOW6432Node\\HalvoraTestWinFsp";
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    WIN_CHECK(!winFspInstalled(key));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / (L"winfsp-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::wstring installDir = folder.wstring() + L"\\";
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"InstallDir", REG_SZ, installDir.c_str(),
                    static_cast<DWORD>((installDir.size() + 1) * sizeof(wchar_t)));
    // An entry whose folder lacks the driver: uninstalled by hand, say.
    WIN_CHECK(!winFspInstalled(key));
    std::filesystem::create_directories(folder / L"bin");
    std::ofstream(folder / L"bin" / L"winfsp-x64.dll") << "MZ";
    WIN_CHECK(winFspInstalled(key));
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    WIN_CHECK(!winFspInstalled(key));
    std::filesystem::remove_all(folder);
}
