#pragma once

#include <chrono>
#include <functional>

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
/// reported. On Linux a desktop without notifications simply shows none; on Windows a toast that
/// is not shown (toasts turned off, PowerShell missing or refused) goes to the fallback.
void showDesktopNotification(const DesktopNotification& notification,
                             std::chrono::milliseconds replyTimeout = std::chrono::seconds(3));

/// Registers the application as a sender of notifications where the desktop needs that (Windows:
/// its AppUserModelID, with the name and the PNG picture that toasts show); nothing elsewhere.
void registerNotificationSender(const QString& displayName, const QString& picturePath);

/// Where a notification goes that the desktop did not take, set once at start (the tray's own
/// message, say). It is called on the thread that notified.
void setNotificationFallback(std::function<void(const DesktopNotification&)> fallback);

/// Hands a notification to the fallback, if one is set.
void showFallbackNotification(const DesktopNotification& notification);

/// A body as markup that shows the text as it is: "&", "<" and ">" as character references. The
/// desktop's notification service reads every body as markup, and bodies carry file names.
QString notificationMarkup(const QString& text);

} // namespace halvora::platform
