#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace halvora::platform::win32 {

/// What a finished child left: its exit code and its output.
struct CommandOutcome {
    unsigned long exitCode = 0;
    std::string output;
};

/// Runs a program (a bare name is looked up on the search path) with its arguments as separate
/// items and no window, and waits for it to end, at most timeLimit; a child still running then is
/// ended. @return the outcome, or a text saying why it could not be run or did not end.
using CommandRunner = std::function<std::expected<CommandOutcome, std::string>(
    const std::string& program, const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit)>;

} // namespace halvora::platform::win32
