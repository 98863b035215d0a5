#pragma once

#include <chrono>
#include <optional>

#include <QString>

#include "auth/oauth2/ConnectionMarker.h"
#include "auth/oauth2/GraphSettings.h"
#include "auth/oauth2/ProviderCatalogue.h"
#include "platform/MountPoints.h"
#include "vfs/rclone/DriveWatchdog.h"
#include "vfs/rclone/RcloneManager.h"

namespace halvora::commands {

/// The application's settings: made once at start-up from the platform and passed in from there.
/// Nothing below the process entry looks these up itself, so tests give every folder of their own.
struct AppSettings {
    /// The application's resource directory (an installed copy's share/halvora, else the folder of the
    /// executable); may be empty.
    QString resourceDir;
    /// The current directory at start-up, when it could be read. Development copies of the engine
    /// and the icons are looked for below it.
    std::optional<QString> currentDir;
    /// The per-user roaming application data folder; empty when the platform cannot give one.
    QString roamingDataDir;
    /// The engine taken when no shipped or development copy is found.
    QString developmentEnginePath;
    /// A further folder of drive icons for development runs; empty: none.
    QString developmentIconsDir;
    /// The folder below which each drive letter gets its mount point folder.
    QString mountRoot;
    /// The application's per-user cache folder.
    QString cacheDir;
    /// The folder of the per-account engine log files.
    QString logDir;
    /// The folder of the engine's per-account caches; it must stay the same from run to run.
    QString engineCacheDir;
    /// Where files that were not uploaded when their account logged out are moved to, in a folder
    /// per account.
    QString unsentDir;
    /// Where the markers of connected accounts are kept in the platform's secure store.
    oauth2::SecureStoreSettings secureStore;
    /// Where the providers connected through the browser are reached, and the registrations.
    oauth2::CatalogueSettings catalogue;
    /// Where Microsoft Graph is reached for a OneDrive account's drive.
    oauth2::GraphSettings graph;
    /// How long a look at a mount point may take before its drive counts as hung.
    std::chrono::milliseconds mountProbeTimeout{platform::kMountProbeTimeout};
    /// How long a start in the tray waits for a tray to appear before it shows the window instead.
    std::chrono::milliseconds trayWait{10000};
    /// How drives that die or hang are noticed and brought back.
    rclone::WatchdogSettings watchdog;
    /// Where the system does not tell of resumes and of the network coming back, how often the
    /// drives are looked at instead.
    std::chrono::milliseconds systemCheckInterval{60000};

    /// Where the engine driver looks for the engine, its configuration and icons.
    rclone::EngineLocations engineLocations() const;
    /// The engine driver's mount settings, with the product's time limits.
    rclone::MountSettings mountSettings() const;
};

} // namespace halvora::commands
