#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/win32/ChildProcess.h"

namespace halvora::platform::win32 {

/// A running process of this user and its command line, as the process itself was given it.
struct RunningProcess {
    ProcessId id;
    /// The file name of its executable ("Halvora-Engine.exe").
    std::string imageName;
    std::string commandLine;
};

/// This user's running processes whose executable has one of the file names (compared without
/// regard to case), with their command lines; never this process. Only those processes are opened,
/// so the look costs one system snapshot and a read of each match's command line.
std::vector<RunningProcess> processesNamed(const std::vector<std::string>& imageNames);

/// The user that an access token (opened with TOKEN_QUERY) belongs to, as its SID's bytes.
std::optional<std::string> tokenUser(void* token);

/// The user a process runs as (a handle with PROCESS_QUERY_LIMITED_INFORMATION), as its SID's bytes.
std::optional<std::string> processUser(void* process);

} // namespace halvora::platform::win32
