/*
 * Finds the user's home and XDG folders on Linux.
 */
#include "platform/KnownFolders.h"
#include "platform/XdgFolders.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace halvora::platform {

std::optional<std::filesystem::path> homeFolder() {
    // An empty HOME counts as unset and falls back to the password database.
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home);
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return std::filesystem::path(entry->pw_dir);
    return std::nullopt;
}

std::optional<std::filesystem::path> xdgFolder(const char* variable, const char* belowHome) {
    // The XDG rules ignore a relative value.
    if (const char* value = std::getenv(variable); value && *value == '/')
        return std::filesystem::path(value).lexically_normal();
    // With an unusable variable the default below home is used, for example ~/.config.
    if (auto home = homeFolder())
        return *home / belowHome;
    return std::nullopt;
}

std::optional<std::filesystem::path> roamingAppDataFolder() {
    return xdgFolder("XDG_CONFIG_HOME", ".config");
}

} // namespace halvora::platform
