#pragma once

#include <optional>
#include <string>

// A drive's name and icon in Explorer: per-user registry entries written and removed through the
// registry functions, then Explorer told to reload its icons. These steps only add to a mount, so
// their failures are not reported.
namespace halvora::platform::win32 {

/// The per-user keys (below HKEY_CURRENT_USER) that hold a letter's label and icon.
std::wstring driveIconsKey(const std::string& letter);
std::wstring explorerDriveKey(const std::string& letter);

/// Writes the drive's label and, when there is an icon, its two icon entries and refreshes Explorer.
void presentDrive(const std::string& letter, const std::string& volumeLabel,
                  const std::optional<std::string>& iconPath);

/// Removes the entries that presentDrive() wrote for a letter.
void forgetDrive(const std::string& letter);

} // namespace halvora::platform::win32
