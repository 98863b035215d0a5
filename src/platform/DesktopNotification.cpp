#include "platform/DesktopNotification.h"

namespace halvora::platform {

QString notificationMarkup(const QString& text) {
    QString markup;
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
