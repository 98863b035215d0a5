#include "platform/DrivePresentation.h"

#include "platform/StdText.h"
#include "platform/WindowsCommandText.h"

namespace halvora::platform {

QStringList driveLabelRegistryArguments(const QString& letter, const QString& volumeLabel) {
    return toQStringList(win::driveLabelRegistryArguments(letter.toStdString(), volumeLabel.toStdString()));
}

QStringList driveIconRegistryArguments(const QString& letter, const QString& iconPath) {
    return toQStringList(win::driveIconRegistryArguments(letter.toStdString(), iconPath.toStdString()));
}

QStringList explorerDriveIconRegistryArguments(const QString& letter, const QString& iconPath) {
    return toQStringList(win::explorerDriveIconRegistryArguments(letter.toStdString(), iconPath.toStdString()));
}

QStringList driveIconsDeleteArguments(const QString& letter) {
    return toQStringList(win::driveIconsDeleteArguments(letter.toStdString()));
}

QStringList explorerDriveDeleteArguments(const QString& letter) {
    return toQStringList(win::explorerDriveDeleteArguments(letter.toStdString()));
}

QString explorerRefreshScript() {
    return QString::fromStdString(win::explorerRefreshScript());
}

} // namespace halvora::platform
