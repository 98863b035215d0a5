/*
 * Turns the flat settings fields into the two values the engine driver takes: where it looks for
 * its files, and how drives are mounted.
 */
#include "commands/AppSettings.h"

namespace halvora::commands {

rclone::EngineLocations AppSettings::engineLocations() const {
    return {roamingDataDir, resourceDir, currentDir, developmentEnginePath, developmentIconsDir};
}

rclone::MountSettings AppSettings::mountSettings() const {
    return {.mountRoot = mountRoot, .logDir = logDir, .cacheDir = engineCacheDir, .probeTimeout = mountProbeTimeout};
}

} // namespace halvora::commands
