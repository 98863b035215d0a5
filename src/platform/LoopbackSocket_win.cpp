#include "platform/LoopbackSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace halvora::platform {

std::expected<std::intptr_t, int> listenOnLoopback(std::uint16_t port) {
    // Qt has started Winsock before any command runs; this call only counts one more user.
    WSADATA data;
    if (const int error = WSAStartup(MAKEWORD(2, 2), &data); error != 0)
        return std::unexpected(error);

    const SOCKET descriptor = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (descriptor == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        WSACleanup();
        return std::unexpected(error);
    }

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
        WSACleanup();
        return std::unexpected(error);
    }
    WSACleanup();
    return static_cast<std::intptr_t>(descriptor);
}

void closeLoopbackSocket(std::intptr_t descriptor) {
    ::closesocket(static_cast<SOCKET>(descriptor));
}

void shutdownSending(std::intptr_t descriptor) {
    ::shutdown(static_cast<SOCKET>(descriptor), SD_SEND);
}

} // namespace halvora::platform
