#include "platform/Console.h"

#include <cstdio>

#include <windows.h>

namespace halvora::platform {

void useParentConsole() {
    // Started from a script with its output redirected, the handles are there already: keep them.
    if (GetStdHandle(STD_OUTPUT_HANDLE) != nullptr && GetStdHandle(STD_OUTPUT_HANDLE) != INVALID_HANDLE_VALUE)
        return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    FILE* stream = nullptr;
    static_cast<void>(freopen_s(&stream, "CONOUT$", "w", stdout));
    static_cast<void>(freopen_s(&stream, "CONOUT$", "w", stderr));
}

} // namespace halvora::platform
