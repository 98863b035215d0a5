#pragma once

#include <cstdint>
#include <expected>

namespace halvora::platform::win32 {

/// A listening TCP socket on 127.0.0.1 only, bound with SO_EXCLUSIVEADDRUSE (Windows lets
/// SO_REUSEADDR take a port that another program listens on). Winsock is started for the process.
/// @return the socket, or the Winsock error number.
std::expected<std::intptr_t, int> listenOnLoopback(std::uint16_t port);

/// Ends the sending side of a connection while its receiving side stays open.
void shutdownSending(std::intptr_t descriptor);

/// Closes a socket that listenOnLoopback gave.
void closeLoopbackSocket(std::intptr_t descriptor);

} // namespace halvora::platform::win32
