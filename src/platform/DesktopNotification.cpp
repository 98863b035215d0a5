/*
 * Keeps the process-wide notification fallback behind a mutex and escapes notification bodies as
 * markup.
 */
#include "platform/DesktopNotification.h"

#include <mutex>

namespace halvora::platform {

namespace {

std::mutex fallbackMutex;
std::function<void(const DesktopNotification&)> fallbackHandler;

} // namespace

void setNotificationFallback(std::function<void(const DesktopNotification&)> fallback) {
    const std::lock_guard lock(fallbackMutex);
    fallbackHandler = std::move(fallback);
}

void showFallbackNotification(const DesktopNotification& notification) {
    std::function<void(const DesktopNotification&)> handler;
    {
        const std::lock_guard lock(fallbackMutex);
        // The handler is copied under the lock and called outside it. A slow handler then holds no
        // lock, and one that calls setNotificationFallback does not deadlock.
        handler = fallbackHandler;
    }
    if (handler)
        handler(notification);
}

QString notificationMarkup(const QString& text) {
    QString markup;
    // Escaping only ever adds characters, so the input size is a floor for the result.
    markup.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            markup += QStringLiteral("&amp;");
        else if (c == u'<')
            markup += QStringLiteral("&lt;");
        else if (c == u'>')
            markup += QStringLiteral("&gt;");
        else
            markup += c;
    }
    return markup;
}

} // namespace halvora::platform
