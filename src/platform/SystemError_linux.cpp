#include "platform/SystemMessage.h"

#include <cstring>

namespace halvora::platform {

std::string systemErrorMessage(int code) {
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    return strerror_r(code, buffer, sizeof buffer);
}

} // namespace halvora::platform
