#pragma once

#include <vector>

#include "commands/CommandTable.h"

namespace halvora::commands {

/// The rows of transfers: transfer_status {provider} (what moves through an account's drive now,
/// from its engine's remote control), get_transfer_limits {} and set_transfer_limits {upload,
/// download} (MB/s for all drives together, null for none). None of them uses the engine driver, so
/// an engine that does not answer never holds up another command.
std::vector<CommandRow> transferCommands();

} // namespace halvora::commands
