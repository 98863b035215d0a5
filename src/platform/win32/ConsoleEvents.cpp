/*
 * Sends console control events to one replaceable callback, and holds back Ctrl+C and Ctrl+Break
 * while this process sends an interrupt to another console. onControl is registered by the first
 * callOnConsoleEnd that finds no callable stored. ignoreSentInterrupts is registered the first
 * time an InterruptSending is built. Each InterruptSending raises a shared count while it lives.
 * Its destructor pushes a shared deadline forward, and both handlers read the count and the
 * deadline through consoleInterruptsIgnored.
 */
#include "platform/win32/ConsoleEvents.h"

#include <algorithm>
#include <mutex>

#include <windows.h>

namespace halvora::platform::win32 {

namespace {

std::mutex& handlerMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void()>& handler() {
    // Never destroyed: the system may call in while the process exits.
    static auto* const function = new std::function<void()>;
    return *function;
}

using Clock = std::chrono::steady_clock;

std::mutex& interruptMutex() {
    static std::mutex mutex;
    return mutex;
}
int interruptsSending = 0;
Clock::time_point ignoreUntil{};

bool isInterrupt(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// Called first (installed last): swallows the interrupts that come back from a foreign console.
BOOL WINAPI ignoreSentInterrupts(DWORD event) {
    return isInterrupt(event) && consoleInterruptsIgnored() ? TRUE : FALSE;
}

BOOL WINAPI onControl(DWORD event) {
    if (isInterrupt(event) && consoleInterruptsIgnored())
        return TRUE;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        std::function<void()> call;
        {
            const std::lock_guard lock(handlerMutex());
            // The callable is copied under the lock and run outside it, so a callOnConsoleEnd on
            // another thread can replace it without blocking on or destroying the running call.
            call = handler();
        }
        if (call)
            call();
        // TRUE is returned even when no callable is set, so the handlers registered before this
        // one are not asked.
        return TRUE;
    }
    default:
        // FALSE hands any other event on to the handlers registered earlier.
        return FALSE;
    }
}

} // namespace

void callOnConsoleEnd(std::function<void()> onEnd) {
    const std::lock_guard lock(handlerMutex());
    // onControl is registered only when the stored callable was empty; later calls just swap the
    // callable.
    const bool first = !handler();
    handler() = std::move(onEnd);
    if (first)
        SetConsoleCtrlHandler(onControl, TRUE);
}

bool consoleInterruptsIgnored() {
    const std::lock_guard lock(interruptMutex());
    return interruptsSending > 0 || Clock::now() < ignoreUntil;
}

InterruptSending::InterruptSending(std::chrono::milliseconds after)
    : m_after(after) {
    static std::once_flag installed;
    // Registered once per process, however many guards are built.
    std::call_once(installed, [] { SetConsoleCtrlHandler(ignoreSentInterrupts, TRUE); });
    const std::lock_guard lock(interruptMutex());
    ++interruptsSending;
}

InterruptSending::~InterruptSending() {
    const std::lock_guard lock(interruptMutex());
    --interruptsSending;
    // std::max keeps a later deadline from an earlier guard: one ends at t with 5 s, the next at
    // t+1 s with 2 s, and interrupts stay ignored until t+5 s.
    ignoreUntil = std::max(ignoreUntil, Clock::now() + m_after);
}

} // namespace halvora::platform::win32
