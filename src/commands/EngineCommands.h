#pragma once

#include <vector>

#include "commands/CommandTable.h"

namespace halvora::commands {

/// The rows about the installed engine: engine_info ({version, backends}), answered from the
/// engine-facts cache without the driver's lock.
std::vector<CommandRow> engineCommands();

} // namespace halvora::commands
