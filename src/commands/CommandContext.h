#pragma once

#include <chrono>
#include <memory>

#include <QString>

namespace halvora::commands {

class DriverLock;

/// Fixed values made at start-up and readable by every command, the lock-free ones included.
struct AppSettings {
    /// The application's resource directory (the folder of the executable).
    QString resourceDir;
    /// The folder below which each drive letter gets its mount point folder.
    QString mountRoot;
};

/// What the running application offers to commands, from any thread.
class AppControl {
public:
    virtual ~AppControl() = default;
    /// Asks the application to end with status 0; returns at once.
    virtual void requestExit() = 0;
};

/// Everything a command can reach. All of it outlives every command.
struct CommandContext {
    std::shared_ptr<const AppSettings> settings;
    AppControl* app = nullptr;
    DriverLock* driver = nullptr;
};

} // namespace halvora::commands
