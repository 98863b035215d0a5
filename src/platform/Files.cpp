#include "platform/Files.h"

#include <cerrno>

#include <QDir>
#include <QLockFile>
#include <QSaveFile>

#include "platform/SystemError.h"

namespace halvora::platform {

namespace {

// The system error text of a failed call when the system left its number, else Qt's text.
QString failureText(int error, const QString& qtText) {
    return error != 0 ? systemErrorText(error) : qtText;
}

} // namespace

std::expected<void, QString> rewriteFile(const LockedFile& target, const ContentTransform& transform) {
    // Another instance of the application writes the same file; without the lock, and without
    // reading the file again under it, one of two writes would be lost.
    QLockFile lock(target.lockFilePath());
    errno = 0;
    if (!lock.tryLock(target.lockTimeout)) {
        const int error = errno;
        if (lock.error() == QLockFile::LockFailedError)
            return std::unexpected(QStringLiteral("%1 %2 is being written by another program; it was left unchanged")
                                       .arg(target.description, QDir::toNativeSeparators(target.path)));
        return std::unexpected(failureText(
            error,
            QStringLiteral("Could not create the lock file %1").arg(QDir::toNativeSeparators(target.lockFilePath()))));
    }

    const auto current = readFileIfExists(target.path);
    if (!current)
        return std::unexpected(current.error());
    const auto updated = transform(*current);
    if (!updated)
        return std::unexpected(updated.error());

    // Unbuffered: a buffered QSaveFile takes a write cut short by a full disk for success and
    // commits the cut file.
    QSaveFile file(target.path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::unexpected(failureText(errno, file.errorString()));
    // This applies to the temporary file, which otherwise would take the old file's mode.
    file.setPermissions(target.permissions);
    errno = 0;
    if (file.write(*updated) != updated->size() || !file.commit()) {
        const int error = errno;
        return std::unexpected(failureText(error, file.errorString()));
    }
    return {};
}

} // namespace halvora::platform
