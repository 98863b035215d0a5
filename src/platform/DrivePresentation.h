#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace halvora::platform {

/// Gives a drive its name and icon in the file manager (Windows: Explorer's per-user registry
/// entries and a refresh; Linux: nothing, the engine gets the name). Failures are ignored.
void presentDrive(const QString& letter, const QString& volumeLabel, const std::optional<QString>& iconPath);

/// Removes what presentDrive() left for a letter. Failures are ignored.
void forgetDrive(const QString& letter);

// The Windows command lines behind these, built here so that they can be checked on any platform.

/// "reg" arguments that set the drive's label.
QStringList driveLabelRegistryArguments(const QString& letter, const QString& volumeLabel);
/// "reg" arguments that set the drive's icon under Explorer's DriveIcons key.
QStringList driveIconRegistryArguments(const QString& letter, const QString& iconPath);
/// "reg" arguments that set the drive's icon under Explorer.exe's Drives key.
QStringList explorerDriveIconRegistryArguments(const QString& letter, const QString& iconPath);
/// "reg" arguments that remove the drive's DriveIcons key with its label and icon.
QStringList driveIconsDeleteArguments(const QString& letter);
/// "reg" arguments that remove the drive's Explorer.exe Drives key.
QStringList explorerDriveDeleteArguments(const QString& letter);
/// The PowerShell script that tells Explorer to reload drive icons.
QString explorerRefreshScript();

} // namespace halvora::platform
