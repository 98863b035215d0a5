/*
 * Forwards drive presentation to the win32 drive registry code, converting the Qt strings to
 * standard strings.
 */
#include "platform/DrivePresentation.h"

#include "platform/win32/DriveRegistry.h"

namespace halvora::platform {

void presentDrive(const QString& letter, const QString& volumeLabel, const std::optional<QString>& iconPath) {
    // No icon path passes through as nullopt instead of an empty string.
    win32::presentDrive(letter.toStdString(), volumeLabel.toStdString(),
                        iconPath ? std::optional<std::string>(iconPath->toStdString()) : std::nullopt);
}

void forgetDrive(const QString& letter) {
    win32::forgetDrive(letter.toStdString());
}

} // namespace halvora::platform
