#pragma once

#include <QString>

namespace halvora::vfs::rclone {

/// Whether path lies strictly below base: inside it, and not base itself. Both are compared as clean
/// absolute paths and, where they exist, with their links resolved, so neither ".." nor a link leads
/// out.
bool isStrictlyBelow(const QString& base, const QString& path);

/// Removes a folder with everything in it, but only one strictly below base: never base itself nor
/// anything beside or above it.
/// @return whether the folder was removed (false as well when it was refused).
bool removeFolderBelow(const QString& base, const QString& folder);

} // namespace halvora::vfs::rclone
