#pragma once

#include <string>
#include <string_view>

// UTF-8 at our edge, UTF-16 at the Win32 API.
namespace halvora::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

/// The system's message for a Win32 error number followed by " (os error N)".
std::string osErrorText(unsigned long code);

} // namespace halvora::platform::win32
