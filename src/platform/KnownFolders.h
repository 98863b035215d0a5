#pragma once

#include <filesystem>
#include <optional>

namespace halvora::platform {

/// The per-user roaming application data folder: Windows' FOLDERID_RoamingAppData; on Linux
/// $XDG_CONFIG_HOME, else ~/.config. Nothing when the system cannot give one.
std::optional<std::filesystem::path> roamingAppDataFolder();

} // namespace halvora::platform
