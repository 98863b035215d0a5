#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win32/ProcessList.h"

// Engine drives on Windows as the system shows them: the state of a drive letter and the engine
// processes that may serve it.
namespace halvora::platform::win32 {

/// The shipped engine's file names: "Halvora-Engine.exe" and the build's target-named copy.
inline constexpr const char* kEngineFileNames[] = {"Halvora-Engine.exe", "Halvora-Engine-x86_64-pc-windows-msvc.exe"};

/// The file names an engine process may have: the shipped ones and, when it is another, the file
/// name of the engine in use (a development copy); each once, compared without regard to case.
std::vector<std::string> engineImageNames(const std::filesystem::path& enginePath = {});

/// This user's running engine processes (engineImageNames) with their command lines.
std::vector<RunningProcess> engineProcesses(const std::filesystem::path& enginePath = {});

enum class DriveState {
    /// Nothing is on the letter.
    NotInUse,
    /// Its root answered.
    Live,
    /// Its root did not answer in time (an engine that is stopped or stuck).
    Hung,
    /// Its root answered with an error (no medium, no permission): nobody can tell whose it is.
    Unusable,
};

struct DriveLook {
    DriveState state = DriveState::NotInUse;
    /// The system's error number of an unusable drive's look.
    unsigned long error = 0;
};

/// The state of a drive letter: in use (driveLetterInUse) and, if so, how its root answers a look
/// that is given up after timeout (lookAtDriveRoot).
DriveLook lookAtDrive(char letter, std::chrono::milliseconds timeout);

} // namespace halvora::platform::win32
