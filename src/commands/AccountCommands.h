#pragma once

#include <vector>

#include "commands/CommandTable.h"

namespace halvora::commands {

/// The rows of an account's state: check_auth, logout and authenticate_mega.
std::vector<CommandRow> accountCommands();

} // namespace halvora::commands
