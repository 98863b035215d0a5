#pragma once

#include "commands/AppSettings.h"

namespace halvora::main {

/// The application's settings as this machine and this start give them: the resource folder (found
/// from the executable's), the current folder, the user's folders, and the values of the settings
/// file in the configuration folder (a value it ignores is named on standard error). Made once, at
/// start-up.
commands::AppSettings startupSettings();

} // namespace halvora::main
