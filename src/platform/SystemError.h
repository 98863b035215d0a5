#pragma once

#include <QString>

#include "base/SystemMessage.h"

namespace halvora::platform {

/// The system's message for an error number followed by " (os error N)", the form in which
/// every failure of the operating system reaches the user.
QString systemErrorText(int code);

} // namespace halvora::platform
