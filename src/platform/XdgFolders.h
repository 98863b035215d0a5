#pragma once

#include <filesystem>
#include <optional>

namespace halvora::platform {

/// The user's home folder: $HOME, else the password database's entry.
std::optional<std::filesystem::path> homeFolder();

/// An XDG base folder: the variable when it holds an absolute path, else the folder below home.
std::optional<std::filesystem::path> xdgFolder(const char* variable, const char* belowHome);

} // namespace halvora::platform
