#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QUrl>

#include "commands/AppSettings.h"

namespace halvora::vfs::rclone {
class DriverLock;
class DriverAccess;
class PendingCounts;
} // namespace halvora::vfs::rclone

namespace halvora::commands {

// Commands reach the engine driver through its lock.
using vfs::rclone::DriverAccess;
using vfs::rclone::DriverLock;

/// What the running application offers to commands, from any thread.
class AppControl {
public:
    virtual ~AppControl() = default;
    /// Asks the application to end with status 0; returns at once.
    virtual void requestExit() = 0;
    /// Opens a web address in the user's default browser, asked from the main thread; blocks the
    /// calling thread until the desktop has taken it (within a few seconds).
    /// @return nothing, or the failure text when no browser could be started.
    virtual std::expected<void, QString> openUrl(const QUrl& url) {
        Q_UNUSED(url);
        return std::unexpected(QStringLiteral("Could not open the default browser."));
    }
};

/// Everything a command can reach. All of it outlives every command.
struct CommandContext {
    /// The application's settings, readable by every command, the lock-free ones included.
    std::shared_ptr<const AppSettings> settings;
    AppControl* app = nullptr;
    DriverLock* driver = nullptr;
    /// The kept counts of files waiting to be uploaded; without them each question reads the cache.
    std::shared_ptr<vfs::rclone::PendingCounts> pendingCounts{};
    /// The state of a drive as its watchdog last saw it ("live", "restarting", ...), from any thread;
    /// nothing for a drive not watched. Null: no drive is watched.
    std::function<std::optional<QString>(const QString& accountId)> driveStateOf{};
};

} // namespace halvora::commands
