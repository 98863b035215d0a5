/*
 * Bridges the Qt-facing file helpers to the win32 layer on Windows. Paths go in as wide strings,
 * byte content goes back and forth between QByteArray and std::string, and each error string from
 * the win32 layer comes back as a QString. sizeOnDisk alone calls the system directly.
 */
#include "platform/Files.h"

#include <windows.h>

#include "platform/win32/AtomicFile.h"

namespace halvora::platform {

namespace {

std::filesystem::path nativePath(const QString& path) {
    return std::filesystem::path(path.toStdWString());
}

std::optional<QByteArray> toQt(const std::optional<std::string>& bytes) {
    // An absent value stays absent, so a missing file is still told apart from an empty one.
    return bytes ? std::optional<QByteArray>(QByteArray::fromStdString(*bytes)) : std::nullopt;
}

} // namespace

qint64 sizeOnDisk(const QString& path) {
    // The allocated size of a sparse or compressed file; its length for any other.
    DWORD high = 0;
    // GetCompressedFileSizeW returns only the low 32 bits and writes the high 32 bits through the
    // pointer.
    const DWORD low = GetCompressedFileSizeW(reinterpret_cast<LPCWSTR>(path.utf16()), &high);
    // INVALID_FILE_SIZE can also be a real low word, so only a set last error marks a failure,
    // which gives 0.
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return 0;
    // For example, high 1 and low 0x10 give 4294967312 bytes.
    return qint64((quint64(high) << 32) | low);
}

std::expected<std::optional<QByteArray>, QString> readFileIfExists(const QString& path) {
    const auto content = win32::readFileIfExists(nativePath(path));
    if (!content)
        return std::unexpected(QString::fromStdString(content.error()));
    return toQt(*content);
}

std::expected<void, QString> makePrivateDirectory(const QString& path) {
    if (auto made = win32::makeDirectories(nativePath(path)); !made)
        return std::unexpected(QString::fromStdString(made.error()));
    return {};
}

// LockedFile::permissions has no Windows counterpart here: the new file takes the permissions its
// folder passes on, which below the user's profile are the user's own.
std::expected<void, QString> rewriteFile(const LockedFile& file, const ContentTransform& transform,
                                         const ContentCheck& isWritten) {
    // Copies the LockedFile's settings into the win32 request, with the lock path taken from
    // lockFilePath().
    win32::FileRewrite target{
        .path = nativePath(file.path),
        .lockPath = nativePath(file.lockFilePath()),
        .description = file.description.toStdString(),
        .lockTimeout = file.lockTimeout,
        .backupPath = nativePath(file.backupPath),
        .saveWait = file.saveWait,
        .attempts = file.attempts,
        .onStep = file.onStep,
    };
    // Wraps the Qt transform so the win32 rewrite can call it on std::string content, turning its
    // QString error into a std::string error.
    const base::ContentTransform stdTransform =
        [&transform](const std::optional<std::string>& current) -> std::expected<std::string, std::string> {
        const auto updated = transform(toQt(current));
        if (!updated)
            return std::unexpected(updated.error().toStdString());
        return updated->toStdString();
    };
    base::ContentCheck stdCheck;
    // An empty isWritten leaves stdCheck empty as well, so no check is passed down.
    if (isWritten)
        stdCheck = [&isWritten](const std::string& content) { return isWritten(QByteArray::fromStdString(content)); };
    if (auto done = win32::rewriteFile(target, stdTransform, stdCheck); !done)
        return std::unexpected(QString::fromStdString(done.error()));
    return {};
}

} // namespace halvora::platform
