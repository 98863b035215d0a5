#pragma once

#include <string>

namespace halvora::platform {

/// The system's message for an error number, in UTF-8, without a trailing line break.
std::string systemErrorMessage(int code);

} // namespace halvora::platform
