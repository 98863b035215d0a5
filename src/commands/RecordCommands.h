#pragma once

#include <vector>

#include "commands/CommandTable.h"

namespace halvora::commands {

/// The rows of the drives' records: get_accounts, save_accounts, start_new_list and
/// finish_hand_over. Each reads and writes the lists of the configuration folder's "accounts" folder.
std::vector<CommandRow> recordCommands();

} // namespace halvora::commands
