#include "platform/DesktopNotification.h"

#include "platform/WindowsCommandText.h"

namespace halvora::platform {

QString windowsToastScript(const DesktopNotification& notification) {
    return QString::fromStdString(
        win::toastScript({notification.appName.toStdString(), notification.title.toStdString(),
                          notification.body.toStdString(), notification.picturePath.toStdString()}));
}

} // namespace halvora::platform
