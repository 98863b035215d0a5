/*
 * Passes each loopback socket call to its win32 counterpart, so that layer's rules and error
 * numbers hold on Windows.
 */
#include "platform/LoopbackSocket.h"

#include "platform/win32/LoopbackSocket.h"

namespace halvora::platform {

std::expected<std::intptr_t, int> listenOnLoopback(std::uint16_t port) {
    return win32::listenOnLoopback(port);
}

void closeLoopbackSocket(std::intptr_t descriptor) {
    win32::closeLoopbackSocket(descriptor);
}

void shutdownSending(std::intptr_t descriptor) {
    win32::shutdownSending(descriptor);
}

} // namespace halvora::platform
