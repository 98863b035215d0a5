#include "platform/win32/DriveRegistry.h"

#include "base/WindowsCommandText.h"

namespace halvora::platform::win32 {

void presentDrive(const CommandRunner& run, const std::string& letter, const std::string& volumeLabel,
                  const std::optional<std::string>& iconPath) {
    run("reg", base::driveLabelRegistryArguments(letter, volumeLabel), kDriveRegistryRunLimit);
    if (!iconPath)
        return;
    run("reg", base::driveIconRegistryArguments(letter, *iconPath), kDriveRegistryRunLimit);
    run("reg", base::explorerDriveIconRegistryArguments(letter, *iconPath), kDriveRegistryRunLimit);
    run("powershell", base::powershellArguments(base::explorerRefreshScript()), kDriveRegistryRunLimit);
}

void forgetDrive(const CommandRunner& run, const std::string& letter) {
    run("reg", base::driveIconsDeleteArguments(letter), kDriveRegistryRunLimit);
    run("reg", base::explorerDriveDeleteArguments(letter), kDriveRegistryRunLimit);
}

} // namespace halvora::platform::win32
