#include "platform/win32/AtomicFile.h"

#include <algorithm>
#include <thread>
#include <vector>

#include <windows.h>

#include "platform/win32/OwnedHandle.h"
#include "platform/win32/WideText.h"

namespace halvora::platform::win32 {

namespace {

using Clock = std::chrono::steady_clock;

std::string shown(const std::filesystem::path& path) {
    return narrow(std::filesystem::path(path).make_preferred().wstring());
}

std::string lastErrorText() {
    return osErrorText(GetLastError());
}

struct Snapshot {
    std::optional<std::string> content;
    bool fromBackup = false;
};

bool pathExists(const std::filesystem::path& path) {
    return GetFileAttributesW(longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// As on Linux: where only the backup of a save in progress is there, the save is waited for; a save
// that never ends left the backup as the last content.
std::expected<Snapshot, std::string> readSnapshot(const FileRewrite& target,
                                                  const std::function<void(RewriteStep)>& step) {
    auto current = readFileIfExists(target.path);
    if (!current)
        return std::unexpected(current.error());
    if (*current || target.backupPath.empty() || !pathExists(target.backupPath))
        return Snapshot{*current, false};
    const auto deadline = Clock::now() + target.saveWait;
    do {
        step(RewriteStep::WaitingForSave);
        current = readFileIfExists(target.path);
        if (!current)
            return std::unexpected(current.error());
        if (*current || !pathExists(target.backupPath))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (Clock::now() < deadline);
    current = readFileIfExists(target.path);
    if (!current)
        return std::unexpected(current.error());
    if (*current || !pathExists(target.backupPath))
        return Snapshot{*current, false};
    const auto backup = readFileIfExists(target.backupPath);
    if (!backup)
        return std::unexpected(backup.error());
    return Snapshot{*backup, true};
}

bool isUnchanged(const FileRewrite& target, const Snapshot& snapshot) {
    const auto now = readFileIfExists(target.path);
    if (!now)
        return false;
    if (!snapshot.fromBackup)
        return *now == snapshot.content;
    const auto backup = readFileIfExists(target.backupPath);
    return !*now && backup && *backup == snapshot.content;
}

// Writes the new content to a file of its own and flushes it, so the move never brings in a file
// that is not complete on disk.
std::expected<void, std::string> writeWhole(const std::filesystem::path& path, const std::string& content) {
    const OwnedHandle file(
        CreateFileW(longPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file)
        return std::unexpected(lastErrorText());
    std::size_t done = 0;
    while (done < content.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 20));
        DWORD written = 0;
        if (!WriteFile(file.get(), content.data() + done, chunk, &written, nullptr))
            return std::unexpected(lastErrorText());
        done += written;
    }
    if (!FlushFileBuffers(file.get()))
        return std::unexpected(lastErrorText());
    return {};
}

// A reader that opened the file without FILE_SHARE_DELETE (a virus scanner, an editor) holds up
// the move for a moment; that is waited for, briefly.
bool moveOver(const std::filesystem::path& from, const std::filesystem::path& to) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(longPath(from).c_str(), longPath(to).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = GetLastError();
        if (attempt >= 50 || (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace

std::filesystem::path FileRewrite::lockFilePath() const {
    if (!lockPath.empty())
        return lockPath;
    return std::filesystem::path(path.native() + L".lock");
}

std::expected<std::optional<std::string>, std::string> readFileIfExists(const std::filesystem::path& path) {
    const OwnedHandle file(CreateFileW(longPath(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return std::optional<std::string>();
        return std::unexpected(osErrorText(error));
    }
    std::string content;
    char buffer[65536];
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &count, nullptr))
            return std::unexpected(lastErrorText());
        if (count == 0)
            break;
        content.append(buffer, count);
    }
    return std::optional<std::string>(std::move(content));
}

std::expected<void, std::string> makeDirectories(const std::filesystem::path& path) {
    if (path.empty())
        return std::unexpected(osErrorText(ERROR_PATH_NOT_FOUND));
    // From the folder itself upwards to the first level that exists, then the missing ones from
    // the top, as mkdir -p does. Levels that exist are never created again: on a redirected
    // profile, creating "\\server\share" itself fails.
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path level = path; !level.empty(); level = level.parent_path()) {
        const DWORD attributes = GetFileAttributesW(longPath(level).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return std::unexpected(osErrorText(ERROR_ALREADY_EXISTS));
            break;
        }
        if (!level.has_relative_path() || level.parent_path() == level)
            break; // a root that does not exist: creating below it fails with the system's reason
        missing.push_back(level);
    }
    for (auto level = missing.rbegin(); level != missing.rend(); ++level) {
        if (CreateDirectoryW(longPath(*level).c_str(), nullptr))
            continue;
        const DWORD error = GetLastError();
        // Made by someone else in the meantime.
        const DWORD attributes = GetFileAttributesW(longPath(*level).c_str());
        if (error != ERROR_ALREADY_EXISTS || attributes == INVALID_FILE_ATTRIBUTES ||
            !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return std::unexpected(osErrorText(error));
    }
    return {};
}

std::expected<void, std::string> rewriteFile(const FileRewrite& target, const ContentTransform& transform,
                                             const ContentCheck& isWritten) {
    const auto step = [&](RewriteStep reached) {
        if (target.onStep)
            target.onStep(reached);
    };
    // Another instance of the application writes the same file; without the lock, and without
    // reading the file again under it, one of two writes would be lost. The lock belongs to the
    // handle, so the system frees it when a writer ends without releasing it.
    const std::filesystem::path lockFile = target.lockFilePath();
    const OwnedHandle lock(CreateFileW(longPath(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!lock)
        return std::unexpected("Could not create the lock file " + shown(lockFile) + ": " + lastErrorText());
    const auto deadline = Clock::now() + target.lockTimeout;
    for (;;) {
        OVERLAPPED whole{};
        if (LockFileEx(lock.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole))
            break;
        const DWORD error = GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
            return std::unexpected("Could not lock " + shown(lockFile) + ": " + osErrorText(error));
        if (Clock::now() >= deadline)
            return std::unexpected(target.description + " " + shown(target.path) +
                                   " is being written by another program; it was left unchanged");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Unlocked by closing the handle, after everything below.

    const std::filesystem::path temporary(target.path.native() + L".new");
    for (int attempt = 0; attempt < std::max(1, target.attempts); ++attempt) {
        const auto snapshot = readSnapshot(target, step);
        if (!snapshot)
            return std::unexpected(snapshot.error());
        step(RewriteStep::Read);
        const auto updated = transform(snapshot->content);
        if (!updated)
            return std::unexpected(updated.error());

        if (auto written = writeWhole(temporary, *updated); !written) {
            DeleteFileW(longPath(temporary).c_str());
            return written;
        }
        step(RewriteStep::BeforeCommit);
        // A writer that ignores the lock may have saved since the read: its content would be lost.
        if (!target.backupPath.empty() && !isUnchanged(target, *snapshot)) {
            DeleteFileW(longPath(temporary).c_str());
            continue;
        }
        if (!moveOver(temporary, target.path)) {
            const std::string error = lastErrorText();
            DeleteFileW(longPath(temporary).c_str());
            return std::unexpected(error);
        }
        step(RewriteStep::AfterCommit);
        if (!isWritten)
            return {};
        // Such a writer may also have saved from what it held in memory right after the move.
        const auto written = readFileIfExists(target.path);
        if (written && *written && isWritten(**written))
            return {};
    }
    return std::unexpected(target.description + " " + shown(target.path) +
                           " kept being changed by another program while it was written. Please try again in a "
                           "moment.");
}

} // namespace halvora::platform::win32
