/*
 * Parses strictly and accepts only http or https addresses that have a host.
 */
#include "platform/FileManager.h"

namespace halvora::platform {

bool isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https")) &&
           !url.host().isEmpty();
}

} // namespace halvora::platform
