#include "platform/win32/DriveRegistry.h"

#include "platform/WindowsCommandText.h"

namespace halvora::platform::win32 {

void presentDrive(const CommandRunner& run, const std::string& letter, const std::string& volumeLabel,
                  const std::optional<std::string>& iconPath) {
    run("reg", win::driveLabelRegistryArguments(letter, volumeLabel), kDriveRegistryRunLimit);
    if (!iconPath)
        return;
    run("reg", win::driveIconRegistryArguments(letter, *iconPath), kDriveRegistryRunLimit);
    run("reg", win::explorerDriveIconRegistryArguments(letter, *iconPath), kDriveRegistryRunLimit);
    run("powershell", win::powershellArguments(win::explorerRefreshScript()), kDriveRegistryRunLimit);
}

void forgetDrive(const CommandRunner& run, const std::string& letter) {
    run("reg", win::driveIconsDeleteArguments(letter), kDriveRegistryRunLimit);
    run("reg", win::explorerDriveDeleteArguments(letter), kDriveRegistryRunLimit);
}

} // namespace halvora::platform::win32
