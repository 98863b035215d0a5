#include "platform/DesktopNotification.h"

#include <QStringList>

#include "platform/PowerShell.h"

namespace halvora::platform {

QString windowsToastScript(const DesktopNotification& notification) {
    const QStringList lines{
        QStringLiteral("[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = "
                       "WindowsRuntime] | Out-Null"),
        QStringLiteral("$template = [Windows.UI.Notifications.ToastNotificationManager]::GetTemplateContent([Windows."
                       "UI.Notifications.ToastTemplateType]::ToastImageAndText02)"),
        QStringLiteral("$imageNodes = $template.GetElementsByTagName('image')"),
        QStringLiteral("$imageNodes.Item(0).SetAttribute('src', '") + powershellQuoted(notification.picturePath) +
            QStringLiteral("')"),
        QStringLiteral("$nodes = $template.GetElementsByTagName('text')"),
        QStringLiteral("$nodes.Item(0).AppendChild($template.CreateTextNode('") + powershellQuoted(notification.title) +
            QStringLiteral("')) | Out-Null"),
        QStringLiteral("$nodes.Item(1).AppendChild($template.CreateTextNode('") + powershellQuoted(notification.body) +
            QStringLiteral("')) | Out-Null"),
        QStringLiteral("$toast = [Windows.UI.Notifications.ToastNotification]::new($template)"),
        QStringLiteral("$notifier = [Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier('") +
            powershellQuoted(notification.appName) + QStringLiteral("')"),
        QStringLiteral("$notifier.Show($toast)"),
    };
    return u'\n' + lines.join(u'\n') + u'\n';
}

} // namespace halvora::platform
