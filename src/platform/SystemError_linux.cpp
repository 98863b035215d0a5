#include "platform/SystemError.h"

#include <cstring>

namespace halvora::platform {

QString systemErrorText(int code) {
    char buffer[256] = {};
    // GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return QString::fromLocal8Bit(text) + QStringLiteral(" (os error %1)").arg(code);
}

} // namespace halvora::platform
