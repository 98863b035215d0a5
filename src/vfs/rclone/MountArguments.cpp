#include "vfs/rclone/MountArguments.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/EngineErrors.h"
#include "vfs/rclone/RemoteControl.h"

namespace halvora::vfs::rclone {

namespace {

// The text as UTF-8, or nothing when it is not valid UTF-8.
std::optional<QString> strictUtf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

bool containsAny(const QString& text, std::initializer_list<QStringView> needles) {
    for (QStringView needle : needles) {
        if (text.contains(needle))
            return true;
    }
    return false;
}

// Whether the engine says that the file-system layer is not installed. The FUSE engine names its
// helper, fusermount, in every failure of it (no permission on /dev/fuse, a folder it cannot use...),
// so only the helper's absence counts, or the FUSE library's.
bool fileSystemMissing(const QString& text, FileSystemLayer fileSystem) {
    if (fileSystem == FileSystemLayer::WinFsp)
        return containsAny(text, {u"winfsp", u"cgofuse"});
    static const QRegularExpression helperMissing(QStringLiteral(R"(exec: "fusermount3?": executable file not found)"));
    return text.contains(helperMissing) || text.contains(u"cgofuse: cannot find FUSE");
}

} // namespace

QStringList mountArguments(const MountCommand& command, FileSystemLayer fileSystem) {
    QStringList arguments{
        QStringLiteral("mount"), command.remote,
        command.mountPoint,      QStringLiteral("--config"),
        command.configPath,      QStringLiteral("--vfs-cache-mode"),
        QStringLiteral("full"),  QStringLiteral("--vfs-cache-max-size"),
        command.cacheMaxSize,    QStringLiteral("--vfs-read-chunk-size"),
        QStringLiteral("32M"),   QStringLiteral("--dir-perms"),
        QStringLiteral("0777"),  QStringLiteral("--file-perms"),
        QStringLiteral("0777"),
    };
    if (fileSystem == FileSystemLayer::WinFsp) {
        // Full access for the drive's owner only: other accounts on the machine must not reach the files.
        // WinFsp takes no "--allow-other" (the engine does not support it on Windows) and ignores
        // "-o volicon=": the drive's icon comes from the DriveIcons key written before the mount.
        arguments << QStringLiteral("-o") << QStringLiteral("FileSecurity=D:P(A;;FA;;;OW)");
    }
    arguments << QStringLiteral("--volname") << command.volumeLabel << QStringLiteral("--tpslimit")
              << QStringLiteral("8") << QStringLiteral("--tpslimit-burst") << QStringLiteral("10");
    // Without it the source of a mount is whatever the remote resolves to (an alias shows its
    // target folder), and the drive could not be recognised as this account's.
    if (fileSystem == FileSystemLayer::Fuse)
        arguments << QStringLiteral("--devname") << command.remote;
    if (command.cacheDir)
        arguments << QStringLiteral("--cache-dir") << *command.cacheDir;
    // The cache's size is checked this often, so it overshoots its limit for at most this long.
    arguments << QStringLiteral("--vfs-cache-poll-interval") << QStringLiteral("30s");
    if (command.bandwidthLimit)
        arguments << QStringLiteral("--bwlimit") << *command.bandwidthLimit;
    if (command.remoteControl)
        arguments << remoteControlArguments();
    return arguments;
}

QString driveSource(const QString& accountId) {
    return remoteArgument(accountId);
}

QString fileSystemMissingText(FileSystemLayer fileSystem) {
    if (fileSystem == FileSystemLayer::WinFsp) {
        return QStringLiteral("WinFsp is not installed. Install it from winfsp.dev, then mount again.");
    }
    return QStringLiteral("FUSE 3 is not installed! Linux requires FUSE 3 to mount cloud drives as local folders. "
                          "Please install the fuse3 package (for example: sudo apt install fuse3)");
}

QString letterInUseText(const QString& letter) {
    return QStringLiteral("Drive letter %1: is in use by another drive.").arg(letter);
}

QByteArray engineLogTail(const QString& logPath, qint64 maxBytes) {
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const qint64 size = file.size();
    if (size <= maxBytes)
        return file.read(maxBytes);
    if (!file.seek(size - maxBytes))
        return {};
    QByteArray tail = file.read(maxBytes);
    // A cut inside a character leaves up to three of its continuation bytes (10xxxxxx) in front.
    qsizetype start = 0;
    while (start < std::min<qsizetype>(3, tail.size()) && (uchar(tail[start]) & 0xC0) == 0x80)
        ++start;
    return tail.mid(start);
}

std::variant<AlreadyMounted, MountFailure> classifyEngineExit(const QByteArray& errorOutput, const QString& letter,
                                                              FileSystemLayer fileSystem) {
    const QString text = strictUtf8(errorOutput).value_or(QString());
    if (fileSystemMissing(text, fileSystem))
        return MountFailure{vfs::FailureKind::BackendMissing, fileSystemMissingText(fileSystem)};
    // FUSE's engine says "directory already mounted" where WinFsp's says "already exists".
    const bool taken = fileSystem == FileSystemLayer::WinFsp
                           ? text.contains(u"already exists")
                           : containsAny(text, {u"already exists", u"directory already mounted"});
    if (taken)
        return AlreadyMounted{};
    if (!text.isEmpty())
        return MountFailure{failureKindOf(text), QStringLiteral("Mount failed: ") + text.trimmed()};
    return MountFailure{QStringLiteral("Mount failed immediately. Make sure drive letter %1: is free.").arg(letter)};
}

} // namespace halvora::vfs::rclone
