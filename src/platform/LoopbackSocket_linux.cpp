/*
 * Opens, binds and listens on a loopback TCP socket with POSIX calls, and shuts down or closes
 * such descriptors.
 */
#include "platform/LoopbackSocket.h"

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halvora::platform {

std::expected<std::intptr_t, int> listenOnLoopback(std::uint16_t port) {
    // Non-blocking and close-on-exec from the start, so no child process inherits the port.
    const int descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return std::unexpected(errno);

    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The reuse option has to be set before bind to take effect; the first call that fails skips
    // the rest.
    if (::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(descriptor, SOMAXCONN) != 0) {
        // errno is saved before close, which could overwrite it.
        const int error = errno;
        ::close(descriptor);
        return std::unexpected(error);
    }
    return descriptor;
}

void closeLoopbackSocket(std::intptr_t descriptor) {
    ::close(static_cast<int>(descriptor));
}

void shutdownSending(std::intptr_t descriptor) {
    ::shutdown(static_cast<int>(descriptor), SHUT_WR);
}

} // namespace halvora::platform
