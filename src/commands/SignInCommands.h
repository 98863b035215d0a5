#pragma once

#include <vector>

#include "commands/CommandTable.h"

namespace halvora::commands {

/// The rows of connecting an account through the browser: start_auth.
std::vector<CommandRow> signInCommands();

} // namespace halvora::commands
