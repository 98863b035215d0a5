#pragma once

#include <string>

namespace halvora::base {

/// The system's message for an error number, in UTF-8, without a trailing line break. Each platform
/// supplies it (strerror on Linux, FormatMessage on Windows).
std::string systemErrorMessage(int code);

} // namespace halvora::base
