/*
 * Qt-facing wrappers that convert letters, labels and icon paths to standard strings. They call
 * the registry-argument builders in base and convert the results back to QStringList or QString.
 */
#include "platform/DrivePresentation.h"

#include "base/WindowsCommandText.h"
#include "platform/StdText.h"

namespace halvora::platform {

QStringList driveLabelRegistryArguments(const QString& letter, const QString& volumeLabel) {
    return toQStringList(base::driveLabelRegistryArguments(letter.toStdString(), volumeLabel.toStdString()));
}

QStringList driveIconRegistryArguments(const QString& letter, const QString& iconPath) {
    return toQStringList(base::driveIconRegistryArguments(letter.toStdString(), iconPath.toStdString()));
}

QStringList explorerDriveIconRegistryArguments(const QString& letter, const QString& iconPath) {
    return toQStringList(base::explorerDriveIconRegistryArguments(letter.toStdString(), iconPath.toStdString()));
}

QStringList driveIconsDeleteArguments(const QString& letter) {
    return toQStringList(base::driveIconsDeleteArguments(letter.toStdString()));
}

QStringList explorerDriveDeleteArguments(const QString& letter) {
    return toQStringList(base::explorerDriveDeleteArguments(letter.toStdString()));
}

// The refresh script comes straight from base, converted unchanged.
QString explorerRefreshScript() {
    return QString::fromStdString(base::explorerRefreshScript());
}

} // namespace halvora::platform
