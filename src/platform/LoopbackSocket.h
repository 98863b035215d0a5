#pragma once

#include <cstdint>
#include <expected>

namespace halvora::platform {

/// A listening TCP socket on 127.0.0.1 only, bound with the platform's address-reuse rule: on Linux
/// SO_REUSEADDR (a port in TIME_WAIT after the last sign-in can be taken again, one that another
/// program listens on cannot), on Windows SO_EXCLUSIVEADDRUSE.
/// @return the socket's descriptor, for QTcpServer::setSocketDescriptor, or the system's error number.
std::expected<std::intptr_t, int> listenOnLoopback(std::uint16_t port);

/// Ends the sending side of a connection (a FIN goes out) while its receiving side stays open, so that
/// a peer still sending when it is answered reads the answer instead of a reset.
void shutdownSending(std::intptr_t descriptor);

/// Closes a descriptor that listenOnLoopback gave and that no QTcpServer has taken over.
void closeLoopbackSocket(std::intptr_t descriptor);

} // namespace halvora::platform
