#include "platform/DesktopNotification.h"

#include "base/WindowsCommandText.h"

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

QString windowsToastScript(const DesktopNotification& notification) {
    return QString::fromStdString(
        base::toastScript({notification.appName.toStdString(), notification.title.toStdString(),
                           notification.body.toStdString(), notification.picturePath.toStdString()}));
}

} // namespace halvora::platform
