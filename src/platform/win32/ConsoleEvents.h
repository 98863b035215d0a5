#pragma once

#include <functional>

namespace halvora::platform::win32 {

/// Calls onEnd, on a thread of the system's, when the process's console asks it to end: Ctrl+C,
/// Ctrl+Break, the console closed, the user logging off or the system shutting down (the last two
/// reach only a process without windows; a windowed one hears of them through its window messages).
/// Installed once; a later call replaces what is called.
void callOnConsoleEnd(std::function<void()> onEnd);

} // namespace halvora::platform::win32
