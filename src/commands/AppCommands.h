#pragma once

#include <vector>

#include "commands/CommandTable.h"

namespace halvora::commands {

/// The application's own rows: quit_app, which asks the running application to end.
std::vector<CommandRow> appCommands();

} // namespace halvora::commands
