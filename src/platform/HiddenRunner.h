#pragma once

#include "platform/win32/CommandRunner.h"

namespace halvora::platform {

/// The Qt-free layer's way to run a program: runHidden() of Process.h.
win32::CommandRunner hiddenRunner();

} // namespace halvora::platform
