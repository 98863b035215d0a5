#include "platform/Files.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QThread>

#include "platform/SystemError.h"

namespace halvora::platform {

std::expected<std::optional<QByteArray>, QString> readFileIfExists(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::optional<QByteArray>();
        return std::unexpected(systemErrorText(errno));
    }
    QByteArray content;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            return std::unexpected(systemErrorText(error));
        }
        if (count == 0)
            break;
        content.append(buffer, count);
    }
    ::close(fd);
    return content;
}

std::expected<void, QString> makePrivateDirectory(const QString& path) {
    const QByteArray target = QFile::encodeName(path);
    if (target.isEmpty())
        return std::unexpected(systemErrorText(ENOENT));
    // Create each missing level from the top, as mkdir -p does; an existing entry that is not a
    // folder makes the next level fail with "Not a directory" (the last level with "File exists").
    for (qsizetype slash = target.indexOf('/', 1);; slash = target.indexOf('/', slash + 1)) {
        const QByteArray level = slash < 0 ? target : target.left(slash);
        if (!level.isEmpty() && !level.endsWith('/') && ::mkdir(level.constData(), 0700) != 0) {
            const int error = errno;
            if (error != EEXIST)
                return std::unexpected(systemErrorText(error));
            struct stat info {};
            if (slash < 0 && (::stat(level.constData(), &info) != 0 || !S_ISDIR(info.st_mode)))
                return std::unexpected(systemErrorText(error));
        }
        if (slash < 0)
            break;
    }
    // A folder made earlier, by hand or by an older version, may be open to others.
    ::chmod(target.constData(), 0700);
    return {};
}

namespace {

// The system error text of a failed call when the system left its number, else Qt's text.
QString failureText(int error, const QString& qtText) {
    return error != 0 ? systemErrorText(error) : qtText;
}

// What a rewrite starts from.
struct Snapshot {
    /// Nothing when there is no file.
    std::optional<QByteArray> content;
    /// Taken from the backup of a save that did not end.
    bool fromBackup = false;
};

// The file's content as the next save should start from. Where the file is missing but the backup
// of a save in progress is there, the save is waited for; a save that never ends (its program
// died between the renames) left the backup as the last content.
std::expected<Snapshot, QString> readSnapshot(const LockedFile& target, const std::function<void(RewriteStep)>& step) {
    auto current = readFileIfExists(target.path);
    if (!current)
        return std::unexpected(current.error());
    if (*current || target.backupPath.isEmpty() || !QFileInfo::exists(target.backupPath))
        return Snapshot{*current, false};
    const QDeadlineTimer deadline(target.saveWait);
    do {
        step(RewriteStep::WaitingForSave);
        current = readFileIfExists(target.path);
        if (!current)
            return std::unexpected(current.error());
        if (*current || !QFileInfo::exists(target.backupPath))
            break;
        QThread::msleep(10);
    } while (!deadline.hasExpired());
    // Read again: the save may have ended between the last two looks.
    current = readFileIfExists(target.path);
    if (!current)
        return std::unexpected(current.error());
    if (*current || !QFileInfo::exists(target.backupPath))
        return Snapshot{*current, false};
    const auto backup = readFileIfExists(target.backupPath);
    if (!backup)
        return std::unexpected(backup.error());
    return Snapshot{*backup, true};
}

// Whether the file is still as it was when the snapshot was taken.
bool isUnchanged(const LockedFile& target, const Snapshot& snapshot) {
    const auto now = readFileIfExists(target.path);
    if (!now)
        return false;
    if (!snapshot.fromBackup)
        return *now == snapshot.content;
    const auto backup = readFileIfExists(target.backupPath);
    return !*now && backup && *backup == snapshot.content;
}

} // namespace

std::expected<void, QString> rewriteFile(const LockedFile& target, const ContentTransform& transform,
                                         const ContentCheck& isWritten) {
    const auto step = [&](RewriteStep reached) {
        if (target.onStep)
            target.onStep(reached);
    };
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

    for (int attempt = 0; attempt < std::max(1, target.attempts); ++attempt) {
        const auto snapshot = readSnapshot(target, step);
        if (!snapshot)
            return std::unexpected(snapshot.error());
        step(RewriteStep::Read);
        const auto updated = transform(snapshot->content);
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
        if (file.write(*updated) != updated->size()) {
            const int error = errno;
            return std::unexpected(failureText(error, file.errorString()));
        }
        step(RewriteStep::BeforeCommit);
        // A writer that ignores the lock may have saved since the read: its content would be lost.
        // The window between this look and the rename is as small as it can be made from outside.
        if (!target.backupPath.isEmpty() && !isUnchanged(target, *snapshot)) {
            file.cancelWriting();
            continue;
        }
        errno = 0;
        if (!file.commit()) {
            const int error = errno;
            return std::unexpected(failureText(error, file.errorString()));
        }
        step(RewriteStep::AfterCommit);
        if (!isWritten)
            return {};
        // Such a writer may also have saved from what it held in memory right after the rename.
        const auto written = readFileIfExists(target.path);
        if (written && *written && isWritten(**written))
            return {};
    }
    return std::unexpected(QStringLiteral("%1 %2 kept being changed by another program while it was written. "
                                          "Please try again in a moment.")
                               .arg(target.description, QDir::toNativeSeparators(target.path)));
}

} // namespace halvora::platform
