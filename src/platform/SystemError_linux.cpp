#include "base/SystemMessage.h"

#include <cstring>

namespace halvora {

std::string base::systemErrorMessage(int code) {
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    return strerror_r(code, buffer, sizeof buffer);
}

} // namespace halvora
