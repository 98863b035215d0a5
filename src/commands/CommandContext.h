#pragma once

#include <memory>

#include "commands/AppSettings.h"

namespace halvora::commands {

class DriverLock;

/// What the running application offers to commands, from any thread.
class AppControl {
public:
    virtual ~AppControl() = default;
    /// Asks the application to end with status 0; returns at once.
    virtual void requestExit() = 0;
};

/// Everything a command can reach. All of it outlives every command.
struct CommandContext {
    /// The application's settings, readable by every command, the lock-free ones included.
    std::shared_ptr<const AppSettings> settings;
    AppControl* app = nullptr;
    DriverLock* driver = nullptr;
};

} // namespace halvora::commands
