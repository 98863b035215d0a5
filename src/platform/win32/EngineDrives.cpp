/*
 * Names the images an engine process may have, and sorts a drive letter into one of four states.
 * It first asks whether the letter is in use, then looks at the drive's root with a timeout.
 */
#include "platform/win32/EngineDrives.h"

#include <algorithm>

#include <windows.h>

#include "platform/win32/DriveLetters.h"
#include "platform/win32/WideText.h"

namespace halvora::platform::win32 {

namespace {

bool sameName(const std::string& a, const std::string& b) {
    const std::wstring left = widen(a);
    const std::wstring right = widen(b);
    return CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right.c_str(),
                                static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

std::vector<std::string> engineImageNames(const std::filesystem::path& enginePath) {
    std::vector<std::string> names(std::begin(kEngineFileNames), std::end(kEngineFileNames));
    const std::string inUse = narrow(enginePath.filename().wstring());
    // An empty path gives an empty file name and adds nothing. "halvora-engine.exe" matches a
    // shipped name and is not added, but "dev.exe" is.
    if (!inUse.empty() &&
        std::none_of(names.begin(), names.end(), [&](const std::string& name) { return sameName(name, inUse); }))
        names.push_back(inUse);
    return names;
}

std::vector<RunningProcess> engineProcesses(const std::filesystem::path& enginePath) {
    return processesNamed(engineImageNames(enginePath));
}

DriveLook lookAtDrive(char letter, std::chrono::milliseconds timeout) {
    if (!driveLetterInUse(letter))
        return {};
    const std::optional<unsigned long> looked = lookAtDriveRoot(letter, timeout);
    // No outcome means the look outlived timeout.
    if (!looked)
        return {DriveState::Hung, 0};
    // Any nonzero system error number marks the drive unusable, and the number is kept.
    if (*looked != 0)
        return {DriveState::Unusable, *looked};
    return {DriveState::Live, 0};
}

} // namespace halvora::platform::win32
