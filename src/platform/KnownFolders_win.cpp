/*
 * Forwards the roaming folder lookup to the win32 layer.
 */
#include "platform/KnownFolders.h"

#include "platform/win32/KnownFolders.h"

namespace halvora::platform {

std::optional<std::filesystem::path> roamingAppDataFolder() {
    return win32::roamingAppDataFolder();
}

} // namespace halvora::platform
