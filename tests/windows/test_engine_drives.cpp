// What the drive status and the engine search of the Windows adapters take from the Win32 layer:
// the engine's file names, the engine processes found by them, and the state of a drive letter.
#include <atomic>
#include <filesystem>

#include <windows.h>

#include "WinCheck.h"

#include "platform/win32/ChildProcess.h"
#include "platform/win32/DriveLetters.h"
#include "platform/win32/EngineDrives.h"
#include "platform/win32/WideText.h"

using namespace halvora::platform::win32;
using namespace std::chrono_literals;

namespace {

std::filesystem::path selfPath() {
    wchar_t path[MAX_PATH];
    const DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::filesystem::path(std::wstring(path, size));
}

std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names)
        out += (out.empty() ? "" : " ") + name;
    return out;
}

} // namespace

WIN_TEST(engineFileNamesAreTheShippedOnesAndTheEngineInUse) {
    const std::string shipped = "Halvora-Engine.exe Halvora-Engine-x86_64-pc-windows-msvc.exe";
    WIN_COMPARE_TEXT(joined(engineImageNames()), shipped);
    WIN_COMPARE_TEXT(joined(engineImageNames(L"C:\\dev\\rclone-dev.exe")), shipped + " rclone-dev.exe");
    // Paths as Qt writes them name the same file.
    WIN_COMPARE_TEXT(joined(engineImageNames(L"C:/dev/rclone-dev.exe")), shipped + " rclone-dev.exe");
    // A shipped engine in another case is no other name.
    WIN_COMPARE_TEXT(joined(engineImageNames(L"C:\\Program Files\\Halvora\\binaries\\HALVORA-ENGINE.EXE")), shipped);
}

WIN_TEST(theEngineInUseIsFoundAmongTheEngineProcesses) {
    const std::filesystem::path log = std::filesystem::temp_directory_path() / L"halvora-engine-drives.log";
    const auto engine = startDetached(selfPath(), {"--child", "engine", "gdrive-1:", "G:"}, log);
    WIN_CHECK(engine.has_value());
    const std::vector<RunningProcess> found = engineProcesses(selfPath());
    const std::vector<RunningProcess> shippedOnly = engineProcesses();
    killProcess(*engine);
    waitForExit(*engine, 10s);
    std::error_code ignored;
    std::filesystem::remove(log, ignored);
    const auto isEngine = [&](const RunningProcess& process) { return process.id.pid == engine->pid; };
    WIN_CHECK(std::any_of(found.begin(), found.end(), isEngine));
    WIN_CHECK(std::none_of(shippedOnly.begin(), shippedOnly.end(), isEngine));
}

WIN_TEST(driveStatesOfLetters) {
    for (const char letter : {'C', 'z'}) {
        const DriveLook look = lookAtDrive(letter, 10s);
        WIN_CHECK(look.state == DriveState::Live);
        WIN_CHECK(look.error == 0);
    }
    WIN_CHECK(lookAtDrive('1', 10s).state == DriveState::NotInUse);

    // A letter in use whose look does not come back is hung: the look still stuck on it holds the
    // next one, which gives up at its own time.
    const DWORD drives = GetLogicalDrives();
    char letter = 0;
    for (char candidate = 'Y'; candidate > 'D' && !letter; --candidate) {
        const std::wstring root{wchar_t(candidate), L':', L'\\'};
        if (!(drives & (1u << (candidate - 'A'))) && GetDriveTypeW(root.c_str()) == DRIVE_NO_ROOT_DIR)
            letter = candidate;
    }
    if (!letter)
        ::wincheck::skip("every letter from E to Y is in use");
    WIN_CHECK(lookAtDrive(letter, 10s).state == DriveState::NotInUse);
    const std::wstring drive{wchar_t(letter), L':'};
    const std::wstring target = L"\\??\\" + std::filesystem::temp_directory_path().wstring();
    WIN_CHECK(DefineDosDeviceW(DDD_RAW_TARGET_PATH, drive.c_str(), target.c_str()));
    static HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const bool stuck = !lookWithin(letter, 100ms, [] {
                            WaitForSingleObject(release, 60'000);
                            return 0ul;
                        }).has_value();
    const DriveLook hung = lookAtDrive(letter, 100ms);
    SetEvent(release);
    DefineDosDeviceW(DDD_REMOVE_DEFINITION | DDD_RAW_TARGET_PATH, drive.c_str(), nullptr);
    WIN_CHECK(stuck);
    WIN_CHECK(hung.state == DriveState::Hung);
}
