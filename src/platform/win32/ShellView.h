#pragma once

#include <expected>
#include <filesystem>
#include <string>

// Explorer showing a path. Nothing is ever run: a folder's contents or a file selected in its folder
// is shown, whatever the path names.
namespace halvora::platform::win32 {

/// Opens Explorer on the folder that holds the path, with the item selected
/// (SHOpenFolderAndSelectItems). @return nothing, or why Explorer could not be asked.
std::expected<void, std::string> revealInExplorer(const std::filesystem::path& path);

/// Opens Explorer on a folder ("explore" through ShellExecuteW); a path that is not a folder is
/// revealed in its folder instead, so no file is ever opened. @return nothing, or why not.
std::expected<void, std::string> openFolderInExplorer(const std::filesystem::path& path);

} // namespace halvora::platform::win32
