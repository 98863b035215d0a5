#pragma once

#include <optional>
#include <string>

#include "platform/win32/CommandRunner.h"

// A drive's name and icon in Explorer: per-user registry entries written and removed with "reg",
// then Explorer told to reload its icons. These steps only add to a mount, so their failures are
// not reported.
namespace halvora::platform::win32 {

/// How long one "reg" or PowerShell run may take before it is ended.
inline constexpr std::chrono::milliseconds kDriveRegistryRunLimit = std::chrono::seconds(30);

/// Writes the drive's label and, when there is an icon, its two icon entries and refreshes Explorer.
void presentDrive(const CommandRunner& run, const std::string& letter, const std::string& volumeLabel,
                  const std::optional<std::string>& iconPath);

/// Removes the entries that presentDrive() wrote for a letter.
void forgetDrive(const CommandRunner& run, const std::string& letter);

} // namespace halvora::platform::win32
