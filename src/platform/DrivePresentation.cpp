#include "platform/DrivePresentation.h"

namespace halvora::platform {

namespace {

QString driveIconsKey(const QString& letter) {
    return QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\") + letter;
}

QString explorerDriveKey(const QString& letter) {
    return QStringLiteral("HKCU\\Software\\Classes\\Applications\\Explorer.exe\\Drives\\") + letter;
}

// Sets the default value of a key.
QStringList registryAdd(const QString& key, const QString& data) {
    return {QStringLiteral("add"), key,  QStringLiteral("/ve"), QStringLiteral("/t"), QStringLiteral("REG_SZ"),
            QStringLiteral("/d"),  data, QStringLiteral("/f")};
}

} // namespace

QStringList driveLabelRegistryArguments(const QString& letter, const QString& volumeLabel) {
    return registryAdd(driveIconsKey(letter) + QStringLiteral("\\DefaultLabel"), volumeLabel);
}

QStringList driveIconRegistryArguments(const QString& letter, const QString& iconPath) {
    return registryAdd(driveIconsKey(letter) + QStringLiteral("\\DefaultIcon"), iconPath);
}

QStringList explorerDriveIconRegistryArguments(const QString& letter, const QString& iconPath) {
    return registryAdd(explorerDriveKey(letter) + QStringLiteral("\\DefaultIcon"), iconPath);
}

QStringList driveIconsDeleteArguments(const QString& letter) {
    return {QStringLiteral("delete"), driveIconsKey(letter), QStringLiteral("/f")};
}

QStringList explorerDriveDeleteArguments(const QString& letter) {
    return {QStringLiteral("delete"), explorerDriveKey(letter), QStringLiteral("/f")};
}

QString explorerRefreshScript() {
    return QStringLiteral("Add-Type -MemberDefinition '[DllImport(\"shell32.dll\")] public static extern void "
                          "SHChangeNotify(uint wEventId, uint uFlags, IntPtr dwItem1, IntPtr dwItem2);' -Name "
                          "'Shell32' -Namespace 'Win32'; [Win32.Shell32]::SHChangeNotify(0x08000000, 0x0000, "
                          "[IntPtr]::Zero, [IntPtr]::Zero)");
}

} // namespace halvora::platform
