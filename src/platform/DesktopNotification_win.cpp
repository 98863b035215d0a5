#include "platform/DesktopNotification.h"

#include "platform/HiddenRunner.h"
#include "platform/win32/Toast.h"

namespace halvora::platform {

// The toast's PowerShell run is bounded by the layer below (it outlasts replyTimeout: loading the
// Windows Runtime types alone can take seconds).
void showDesktopNotification(const DesktopNotification& notification, std::chrono::milliseconds) {
    win32::showToast(hiddenRunner(), {notification.appName.toStdString(), notification.title.toStdString(),
                                      notification.body.toStdString(), notification.picturePath.toStdString()});
}

} // namespace halvora::platform
