#pragma once

// Who the application is to the system: the names that its folders, desktop entry and development
// tree are found by.

#include <QLatin1String>

#include "base/StoredNames.h"

namespace halvora::platform {

/// The application's identifier. It names the per-user configuration folder (which holds the engine's
/// configuration), the desktop entry and the folder of the single-instance and start-at-login locks.
inline constexpr QLatin1String applicationId(base::kApplicationId, sizeof(base::kApplicationId) - 1);

/// The settings file's name in the configuration folder.
inline constexpr QLatin1String settingsFileName("settings.json");

} // namespace halvora::platform
