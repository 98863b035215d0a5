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

bool pathExists(const std::filesystem::path& path) {
    return GetFileAttributesW(longPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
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

// The rewrite's file operations: the new content goes to "<file>.new" and is moved over the file.
class Win32RewriteFiles : public base::RewriteFiles {
public:
    explicit Win32RewriteFiles(const FileRewrite& target)
        : m_target(target)
        , m_temporary(target.path.native() + L".new") {}

    std::expected<std::optional<std::string>, std::string> readFile() override {
        return readFileIfExists(m_target.path);
    }
    bool backupExists() override { return pathExists(m_target.backupPath); }
    std::expected<std::optional<std::string>, std::string> readBackup() override {
        return readFileIfExists(m_target.backupPath);
    }
    std::expected<void, std::string> stage(const std::string& content) override {
        auto written = writeWhole(m_temporary, content);
        if (!written)
            discardStaged();
        return written;
    }
    void discardStaged() override { DeleteFileW(longPath(m_temporary).c_str()); }
    std::expected<void, std::string> commitStaged() override {
        if (moveOver(m_temporary, m_target.path))
            return {};
        const std::string error = lastErrorText();
        discardStaged();
        return std::unexpected(error);
    }

private:
    const FileRewrite& m_target;
    const std::filesystem::path m_temporary;
};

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

std::expected<void, std::string> rewriteFile(const FileRewrite& target, const base::ContentTransform& transform,
                                             const base::ContentCheck& isWritten) {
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

    Win32RewriteFiles files(target);
    const auto rules =
        base::rewriteRulesOf(target, !target.backupPath.empty(), target.description + " " + shown(target.path));
    return base::rewriteLockedFile(files, rules, transform, isWritten);
}

} // namespace halvora::platform::win32
