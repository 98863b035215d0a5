#include "platform/DrivePresentation.h"

#include "platform/HiddenRunner.h"
#include "platform/win32/DriveRegistry.h"

namespace halvora::platform {

void presentDrive(const QString& letter, const QString& volumeLabel, const std::optional<QString>& iconPath) {
    win32::presentDrive(hiddenRunner(), letter.toStdString(), volumeLabel.toStdString(),
                        iconPath ? std::optional<std::string>(iconPath->toStdString()) : std::nullopt);
}

void forgetDrive(const QString& letter) {
    win32::forgetDrive(hiddenRunner(), letter.toStdString());
}

} // namespace halvora::platform
