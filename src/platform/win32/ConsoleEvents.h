#pragma once

#include <chrono>
#include <functional>

namespace halvora::platform::win32 {

/// Calls onEnd, on a thread of the system's, when the process's console asks it to end: Ctrl+C,
/// Ctrl+Break, the console closed, the user logging off or the system shutting down (the last two
/// reach only a process without windows; a windowed one hears of them through its window messages).
/// Installed once; a later call replaces what is called. Ctrl+C and Ctrl+Break are not passed on
/// while this process sends an interrupt to another console (InterruptSending).
void callOnConsoleEnd(std::function<void()> onEnd);

/// While one lives, and for `after` once the last one has ended, Ctrl+C and Ctrl+Break that reach
/// this process are ignored: stopping an engine means attaching to its console and sending it
/// Ctrl+Break, and an engine that does not lead its own process group passes the event on to every
/// program on that console, this one too, which would otherwise end (the system's default) or
/// take it as a request to quit. The system delivers the event later, on a thread of its own,
/// hence the time after.
class InterruptSending {
public:
    explicit InterruptSending(std::chrono::milliseconds after = std::chrono::seconds(2));
    ~InterruptSending();
    InterruptSending(const InterruptSending&) = delete;
    InterruptSending& operator=(const InterruptSending&) = delete;

private:
    std::chrono::milliseconds m_after;
};

/// Whether Ctrl+C and Ctrl+Break are ignored now (an interrupt is being sent, or was just sent).
bool consoleInterruptsIgnored();

} // namespace halvora::platform::win32
