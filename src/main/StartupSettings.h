#pragma once

#include "commands/AppSettings.h"

namespace halvora::app {

/// The application's settings as this machine and this start give them: the resource folder (found
/// from the executable's), the current folder, the user's folders. Made once, at start-up.
commands::AppSettings startupSettings();

} // namespace halvora::app
