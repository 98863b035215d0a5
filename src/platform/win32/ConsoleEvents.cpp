#include "platform/win32/ConsoleEvents.h"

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

BOOL WINAPI onControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: {
        std::function<void()> call;
        {
            const std::lock_guard lock(handlerMutex());
            call = handler();
        }
        if (call)
            call();
        return TRUE;
    }
    default:
        return FALSE;
    }
}

} // namespace

void callOnConsoleEnd(std::function<void()> onEnd) {
    const std::lock_guard lock(handlerMutex());
    const bool first = !handler();
    handler() = std::move(onEnd);
    if (first)
        SetConsoleCtrlHandler(onControl, TRUE);
}

} // namespace halvora::platform::win32
