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
    /// Where the engine driver looks for the engine, its configuration and icons; its resource and
    /// current folders are the application's own.
    vfs::rclone::EngineLocations engine;
    /// How drives are mounted: the folders of their mount points, logs and caches, and the time limits.
    vfs::rclone::MountSettings mount;
    /// The application's configuration folder (<roaming data folder>/<application id>): the settings
    /// file, the engine's configuration and the lists of accounts ("accounts/<provider>.json").
    QString configDir;
    /// The application's per-user cache folder.
    QString cacheDir;
    /// Where files that were not uploaded when their account logged out are moved to, in a folder
    /// per account.
    QString unsentDir;
    /// Where the markers of connected accounts are kept in the platform's secure store.
    auth::oauth2::SecureStoreSettings secureStore;
    /// Where the providers connected through the browser are reached, and the registrations.
    auth::oauth2::CatalogueSettings catalogue;
    /// Where Microsoft Graph is reached for a OneDrive account's drive.
    auth::oauth2::GraphSettings graph;
    /// How long a start in the tray waits for a tray to appear before it shows the window instead.
    std::chrono::milliseconds trayWait{10000};
    /// How drives that die or hang are noticed and brought back.
    vfs::rclone::WatchdogSettings watchdog;
    /// Where the system does not tell of resumes and of the network coming back, how often the
    /// drives are looked at instead.
    std::chrono::milliseconds systemCheckInterval{60000};
    /// How long a quit asked for on the channel (an installer's) may take to unmount the drives,
    /// uploads included, before the application ends anyway.
    std::chrono::milliseconds quitUnmountLimit{180000};
    /// How long the dashboard stays after its window was hidden before it ends.
    std::chrono::milliseconds dashboardLinger{120000};
    /// How long the core waits for the dashboard that moves the page's lists over, at most.
    std::chrono::milliseconds handOverWait{30000};
    /// How long a running dashboard may take to show its window when asked; one that does not is ended.
    std::chrono::milliseconds dashboardAnswerWait{2000};
    /// How long the core, as it ends, waits for the dashboard to take its page down (which writes
    /// the page's storage) before it ends it.
    std::chrono::milliseconds dashboardEndWait{5000};
    /// How often the drives' engines are asked what moves through them, while the window is shown.
    std::chrono::milliseconds transferPollInterval{1000};
};

} // namespace halvora::commands
