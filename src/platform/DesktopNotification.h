#pragma once

#include <chrono>

#include <QString>

namespace halvora::platform {

/// A short message on the desktop with a picture.
struct DesktopNotification {
    /// Who shows it: the application's display name.
    QString appName;
    QString title;
    QString body;
    /// A picture file; shown when the desktop can read it.
    QString picturePath;
};

/// Shows a notification (Linux: org.freedesktop.Notifications on the session bus; Windows: a toast
/// through PowerShell). Waits at most replyTimeout for the desktop to take it (Windows: for
/// PowerShell to end, at most 30 seconds, as it first loads the Windows Runtime types); nothing is
/// reported, a desktop without notifications simply shows none.
void showDesktopNotification(const DesktopNotification& notification,
                             std::chrono::milliseconds replyTimeout = std::chrono::seconds(3));

/// A body as markup that shows the text as it is: "&", "<" and ">" as character references. The
/// desktop's notification service reads every body as markup, and bodies carry file names.
QString notificationMarkup(const QString& text);

} // namespace halvora::platform
