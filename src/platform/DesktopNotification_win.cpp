#include "platform/DesktopNotification.h"

#include "platform/AppIdentity.h"
#include "platform/HiddenRunner.h"
#include "platform/win32/Toast.h"

namespace halvora::platform {

void registerNotificationSender(const QString& displayName, const QString& picturePath) {
    win32::registerToastSender(QString(applicationId).toStdString(), displayName.toStdString(),
                               picturePath.toStdString());
}

// The toast's PowerShell run is bounded by the layer below (it outlasts replyTimeout: loading the
// Windows Runtime types alone can take seconds).
void showDesktopNotification(const DesktopNotification& notification, std::chrono::milliseconds) {
    const bool shown =
        win32::showToast(hiddenRunner(), {QString(applicationId).toStdString(), notification.title.toStdString(),
                                          notification.body.toStdString(), notification.picturePath.toStdString()});
    if (!shown)
        showFallbackNotification(notification);
}

} // namespace halvora::platform
