#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Whole-file reads and the locked, atomic rewrite of a file, on Win32. The same rules as the
// platform's Files.h (see there); here with standard types.
namespace halvora::platform::win32 {

/// @return the file's bytes, std::nullopt when there is no file at the path, or the system error text.
std::expected<std::optional<std::string>, std::string> readFileIfExists(const std::filesystem::path& path);

/// Creates a folder with any missing parents; an existing folder is fine. Folders below the user's
/// profile are the user's own through the folders' inherited permissions.
/// @return nothing, or the system error text.
std::expected<void, std::string> makeDirectories(const std::filesystem::path& path);

enum class RewriteStep {
    WaitingForSave,
    Read,
    BeforeCommit,
    AfterCommit,
};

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

using ContentTransform =
    std::function<std::expected<std::string, std::string>(const std::optional<std::string>& current)>;
using ContentCheck = std::function<bool(const std::string& content)>;

/// Takes the lock, reads the file, lets transform make the new content, writes it beside the file
/// and moves it over the file (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). A file changed
/// under the rewrite by a writer without the lock is read and transformed again; with isWritten the
/// file is read back afterwards and rewritten when the new content is not there; at most
/// `attempts` times.
std::expected<void, std::string> rewriteFile(const FileRewrite& file, const ContentTransform& transform,
                                             const ContentCheck& isWritten = {});

} // namespace halvora::platform::win32
