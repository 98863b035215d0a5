/*
 * Joins the system's message for an error number with the number itself.
 */
#include "platform/SystemError.h"

namespace halvora::platform {

QString systemErrorText(int code) {
    return QString::fromStdString(base::systemErrorMessage(code)) + QStringLiteral(" (os error %1)").arg(code);
}

} // namespace halvora::platform
