#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace halvora::platform::win32 {

/// Whether a drive letter ('A' to 'Z', either case) names a drive now: the system lists it
/// (GetLogicalDrives) or it has a root folder of any type (GetDriveTypeW), a network drive or one
/// of another session's mounts too. Never looks inside the drive.
bool driveLetterInUse(char letter);

/// Lists the root folder of a drive letter on the calling thread, which it first sets to fail
/// critical errors and missing media silently (SetThreadErrorMode): no dialog of the system's
/// ever waits for someone to answer it. @return 0 or the system's error number.
unsigned long listDriveRoot(char letter);

/// Looks at the root folder of a drive letter (listDriveRoot), on a thread of its own: a drive whose file system
/// does not answer (a stopped engine) keeps whoever asks waiting. @return 0 or the system's error
/// number, or nothing when the look did not end within timeout. At most one look per letter runs:
/// while one is stuck, a later look ends at its own time without starting another.
std::optional<unsigned long> lookAtDriveRoot(char letter, std::chrono::milliseconds timeout);

/// Runs a look that may never return on a thread of its own and waits for its outcome at most
/// timeout. While a look under the same key is still running, no other starts: the caller waits for
/// that one instead, at most until its own timeout or the running look's, whichever comes first.
/// @return the look's outcome, nothing when it did not end in time, or ERROR_NOT_ENOUGH_MEMORY
/// when no thread could be started.
std::optional<unsigned long> lookWithin(char key, std::chrono::milliseconds timeout,
                                        std::function<unsigned long()> look);

} // namespace halvora::platform::win32
