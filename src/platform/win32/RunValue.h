#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Start at login through the current user's Run key. The switch in the Startup settings (Task
// Manager, Settings > Apps > Startup) lives beside it under Explorer's StartupApproved\Run key.
namespace halvora::platform::win32 {

inline constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr wchar_t kStartupApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

struct RunEntry {
    /// The value's name: "Halvora".
    std::string name;
    std::filesystem::path executable;
    std::vector<std::string> arguments;
};

/// The program a recorded command line starts: its first argument, after any leading blanks.
std::string commandLineProgram(std::string_view commandLine);

/// Writes the Run value that starts the executable with the arguments. A value that starts another
/// copy of the application that still exists is left alone, and the StartupApproved switch is never
/// touched, so an entry that the user switched off stays off.
std::expected<void, std::string> enableRunValue(const RunEntry& entry);

/// Removes the Run value and its StartupApproved switch; a missing value is fine.
std::expected<void, std::string> disableRunValue(const RunEntry& entry);

/// Whether Windows starts the entry at login: the Run value exists and its switch is not off.
std::expected<bool, std::string> isRunValueEnabled(const RunEntry& entry);

} // namespace halvora::platform::win32
