#pragma once

#include <filesystem>
#include <optional>

namespace halvora::platform::win32 {

/// The per-user roaming application data folder (FOLDERID_RoamingAppData); nothing when the system
/// cannot give one.
std::optional<std::filesystem::path> roamingAppDataFolder();

} // namespace halvora::platform::win32
