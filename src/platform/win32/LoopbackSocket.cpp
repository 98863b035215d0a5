#include "platform/win32/LoopbackSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace halvora::platform::win32 {

namespace {

// Winsock is started once for the whole process and never cleaned up: when its last user calls
// WSACleanup, Windows closes every socket that is still open, a listener handed to Qt too. Qt holds
// a reference only while one of its own socket objects exists, so it cannot be counted on.
int startWinsock() {
    static const int error = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    return error;
}

} // namespace

std::expected<std::intptr_t, int> listenOnLoopback(std::uint16_t port) {
    if (const int error = startWinsock(); error != 0)
        return std::unexpected(error);

    const SOCKET descriptor = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (descriptor == INVALID_SOCKET)
        return std::unexpected(WSAGetLastError());

    // Windows lets SO_REUSEADDR take a port that another program listens on; this refuses that.
    const BOOL on = TRUE;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::setsockopt(descriptor, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
        ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, SOMAXCONN) != 0) {
        const int error = WSAGetLastError();
        ::closesocket(descriptor);
        return std::unexpected(error);
    }
    return static_cast<std::intptr_t>(descriptor);
}

void closeLoopbackSocket(std::intptr_t descriptor) {
    ::closesocket(static_cast<SOCKET>(descriptor));
}

void shutdownSending(std::intptr_t descriptor) {
    ::shutdown(static_cast<SOCKET>(descriptor), SD_SEND);
}

} // namespace halvora::platform::win32
