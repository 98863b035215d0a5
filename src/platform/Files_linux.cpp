#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

#include "platform/SystemError.h"

namespace halvora::platform {

qint64 sizeOnDisk(const QString& path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // st_blocks counts units of 512 bytes, whatever the file system's block size.
    return qint64(info.st_blocks) * 512;
}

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
    // A folder made earlier, by hand or by an older version, may be open to others; one that cannot be
    // closed to them is no private folder.
    if (::chmod(target.constData(), 0700) != 0) {
        const int error = errno;
        return std::unexpected(
            QStringLiteral(
                "Could not close the folder %1 to other users: %2. Make it yours (or remove it) and try again.")
                .arg(path, systemErrorText(error)));
    }
    return {};
}

namespace {

// The system error text of a failed call when the system left its number, else Qt's text.
QString failureText(int error, const QString& qtText) {
    return error != 0 ? systemErrorText(error) : qtText;
}

// The rewrite's file operations: the new content goes to a QSaveFile, committed by a rename.
class QtRewriteFiles : public base::RewriteFiles {
public:
    explicit QtRewriteFiles(const LockedFile& target)
        : m_target(target) {}

    std::expected<std::optional<std::string>, std::string> readFile() override { return read(m_target.path); }
    bool backupExists() override { return QFileInfo::exists(m_target.backupPath); }
    std::expected<std::optional<std::string>, std::string> readBackup() override { return read(m_target.backupPath); }

    std::expected<void, std::string> stage(const std::string& bytes) override {
        const QByteArray content = QByteArray::fromStdString(bytes);
        // Unbuffered: a buffered QSaveFile takes a write cut short by a full disk for success and
        // commits the cut file.
        m_file = std::make_unique<QSaveFile>(m_target.path);
        errno = 0;
        if (!m_file->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return std::unexpected(failureText(errno, m_file->errorString()).toStdString());
        // This applies to the temporary file, which otherwise would take the old file's mode.
        m_file->setPermissions(m_target.permissions);
        errno = 0;
        if (m_file->write(content) != content.size()) {
            const int error = errno;
            return std::unexpected(failureText(error, m_file->errorString()).toStdString());
        }
        return {};
    }
    void discardStaged() override {
        m_file->cancelWriting();
        m_file.reset();
    }
    std::expected<void, std::string> commitStaged() override {
        errno = 0;
        if (!m_file->commit()) {
            const int error = errno;
            return std::unexpected(failureText(error, m_file->errorString()).toStdString());
        }
        return {};
    }

private:
    static std::expected<std::optional<std::string>, std::string> read(const QString& path) {
        const auto content = readFileIfExists(path);
        if (!content)
            return std::unexpected(content.error().toStdString());
        if (!*content)
            return std::optional<std::string>();
        return std::optional<std::string>((*content)->toStdString());
    }

    const LockedFile& m_target;
    std::unique_ptr<QSaveFile> m_file;
};

} // namespace

std::expected<void, QString> rewriteFile(const LockedFile& target, const ContentTransform& transform,
                                         const ContentCheck& isWritten) {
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

    QtRewriteFiles files(target);
    const auto rules =
        base::rewriteRulesOf(target, !target.backupPath.isEmpty(),
                             (target.description + u' ' + QDir::toNativeSeparators(target.path)).toStdString());
    const base::ContentTransform stdTransform =
        [&transform](const std::optional<std::string>& current) -> std::expected<std::string, std::string> {
        const auto updated =
            transform(current ? std::optional<QByteArray>(QByteArray::fromStdString(*current)) : std::nullopt);
        if (!updated)
            return std::unexpected(updated.error().toStdString());
        return updated->toStdString();
    };
    base::ContentCheck stdCheck;
    if (isWritten)
        stdCheck = [&isWritten](const std::string& content) { return isWritten(QByteArray::fromStdString(content)); };
    if (auto done = base::rewriteLockedFile(files, rules, stdTransform, stdCheck); !done)
        return std::unexpected(QString::fromStdString(done.error()));
    return {};
}

} // namespace halvora::platform
