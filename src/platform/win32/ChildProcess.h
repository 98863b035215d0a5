#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Starting programs without a window, Win32 only: the runner that waits for a child and reads its
// output, and the start of a child that outlives us (an engine mount).
namespace halvora::platform::win32 {

/// The command line of a program and its arguments, as the C runtime's splitting (CommandLineToArgvW)
/// gives them back unchanged (windowsCommandLine of WindowsCommandText.h).
std::wstring commandLineOf(const std::wstring& program, const std::vector<std::wstring>& arguments);

/// Where a program is: a name with a folder (or a drive) as it is; a bare name on the search path
/// (PATH), with ".exe" added when it has no extension. @return the path, or ERROR_FILE_NOT_FOUND.
std::expected<std::filesystem::path, unsigned long> findProgram(const std::string& program);

struct ChildOutput {
    unsigned long exitCode = 0;
    std::string standardOutput;
    std::string standardError;
};

struct ChildFailure {
    enum class Kind {
        /// The program could not be started: error is the system's error number.
        NotStarted,
        /// The child (and what it started) was still running at the time limit and has been ended.
        TimedOut,
    };
    Kind kind = Kind::NotStarted;
    unsigned long error = 0;
};

/// Runs a program (UTF-8 name, found by findProgram) with its arguments as separate items, without
/// a window (CREATE_NO_WINDOW), and reads both output streams to the child's end together, so a
/// child that fills one pipe never waits on us. Standard input is empty, or the input, written and
/// then closed. The child inherits its three standard handles and nothing else. A child still
/// running at timeLimit is ended with every process it started. A program or argument that is not
/// valid UTF-8 or holds a NUL is refused (NotStarted with ERROR_NO_UNICODE_TRANSLATION or
/// ERROR_INVALID_PARAMETER): the child would get another text than the one meant.
std::expected<ChildOutput, ChildFailure> runHidden(const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::optional<std::string>& input,
                                                   std::chrono::milliseconds timeLimit);

/// A process, told apart from a later one with the same id by its creation time (FILETIME ticks).
struct ProcessId {
    unsigned long pid = 0;
    std::uint64_t startTime = 0;
};

/// Starts a program that outlives us (an engine mount): no window, a process group of its own, out
/// of our job when the job lets it go, never DETACHED_PROCESS (which makes Windows ignore
/// CREATE_NO_WINDOW). Its output and error streams go to logPath, created or emptied; its input is
/// NUL. It inherits that log and nothing else, so it holds no pipe of ours open. Arguments are
/// refused as runHidden refuses them.
/// environment: "NAME=value" items (UTF-8) it gets on top of this process's environment, replacing
/// a variable of the same name (compared without case, as Windows does); secrets go there, never on
/// the command line, which other programs of the machine can read.
/// @return the process, or the system's error number.
std::expected<ProcessId, unsigned long> startDetached(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments,
                                                      const std::filesystem::path& logPath,
                                                      const std::vector<std::string>& environment = {});

/// A child's environment block: the inherited "NAME=value" items with additions put over them (a
/// name compared without case), sorted by name without case as CreateProcessW wants it, each item
/// ended by a NUL and the block by a further NUL.
std::wstring environmentBlock(const std::vector<std::wstring>& inherited, const std::vector<std::wstring>& additions);

/// The creation time of a process (running or ended but still known), nothing when there is none.
std::optional<std::uint64_t> processStartTime(unsigned long pid);

/// Whether the process has ended (or its id now names another process).
bool hasExited(const ProcessId& process);

/// Ends the process at once with the exit code 1. Does nothing when it has already ended.
void killProcess(const ProcessId& process);

/// Waits at most timeout for the process to end. @return whether it has ended.
bool waitForExit(const ProcessId& process, std::chrono::milliseconds timeout);

/// Sends Ctrl+Break to an engine started by startDetached: it runs in a hidden console of its own
/// and leads its own process group, so this process lets go of its own console (if any), attaches
/// to the engine's and sends the event to the engine's group. An engine (rclone, a Go program) takes
/// it as an interrupt: it unmounts its drive and finishes writing its cache before it exits.
/// @return nothing when the event was sent, or the system's error number (ERROR_INVALID_PARAMETER
/// when the process has already ended).
std::expected<void, unsigned long> interruptEngine(const ProcessId& process);

/// Stops an engine started by startDetached: Ctrl+Break first (interruptEngine), then, when it has
/// not ended within interruptWait, TerminateProcess, which cuts the files it has open for writing;
/// WinFsp takes its drive away with it either way. @return whether it has ended within killWait after that.
bool stopEngine(const ProcessId& process, std::chrono::milliseconds interruptWait, std::chrono::milliseconds killWait);

/// Puts a running process into a job of this process's own that ends every process in it when this
/// process ends (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE): what it starts later is in the job too.
/// @return nothing, or the system's error number.
std::expected<void, unsigned long> endWithThisProcess(unsigned long pid);

} // namespace halvora::platform::win32
