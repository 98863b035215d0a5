#pragma once

#include <QString>

#include "commands/AppSettings.h"

namespace halvora::app {

/// Reads the dashboard's timings from the configuration folder's settings.json, where a user or a
/// test may shorten them: "dashboardLinger", "handOverWait", "dashboardAnswerWait" and "dashboardEndWait", each a
/// number of milliseconds. A missing file or key keeps the default; a bad value is ignored with a
/// warning on the error stream.
void readDashboardTimings(commands::AppSettings& settings);

} // namespace halvora::app
