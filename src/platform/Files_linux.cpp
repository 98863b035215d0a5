#include "platform/Files.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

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

} // namespace halvora::platform
