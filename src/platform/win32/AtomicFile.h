#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/FileRewrite.h"

// Whole-file reads and the locked, atomic rewrite of a file, on Win32. The same rules as the
// platform's Files.h (see there); here with standard types.
namespace halvora::platform::win32 {

/// @return the file's bytes, std::nullopt when there is no file at the path, or the system error text.
std::expected<std::optional<std::string>, std::string> readFileIfExists(const std::filesystem::path& path);

/// Creates a folder with any missing parents; an existing folder is fine. Folders below the user's
/// profile are the user's own through the folders' inherited permissions.
/// @return nothing, or the system error text.
std::expected<void, std::string> makeDirectories(const std::filesystem::path& path);

using RewriteStep = base::RewriteStep;
using ContentTransform = base::ContentTransform;
using ContentCheck = base::ContentCheck;

struct FileRewrite {
    std::filesystem::path path;
    /// The lock file every writer holds (LockFileEx, so a writer that dies frees it); empty: the
    /// path with ".lock" added.
    std::filesystem::path lockPath{};
    /// What the file is, as failure texts name it.
    std::string description = "The file";
    std::chrono::milliseconds lockTimeout = std::chrono::seconds(40);
    /// Where a program that saves the file without the lock keeps the old file during its save.
    std::filesystem::path backupPath{};
    std::chrono::milliseconds saveWait = std::chrono::seconds(2);
    int attempts = 5;
    std::function<void(RewriteStep)> onStep{};

    std::filesystem::path lockFilePath() const;
};

/// Takes the lock (LockFileEx) and rewrites the file as base::rewriteLockedFile does: the new
/// content is written beside the file and moved over it (MOVEFILE_REPLACE_EXISTING |
/// MOVEFILE_WRITE_THROUGH).
std::expected<void, std::string> rewriteFile(const FileRewrite& file, const ContentTransform& transform,
                                             const ContentCheck& isWritten = {});

} // namespace halvora::platform::win32
