#include "platform/MountPoints.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include "base/BoundedLooks.h"

namespace halvora::platform {

namespace {

using namespace std::chrono_literals;

// fusermount3 never needs long; the bound only keeps a broken system from holding us.
constexpr std::chrono::milliseconds kHelperTimeout = 10s;

QString decodeField(QByteArrayView field) {
    // The kernel writes space, tab, line feed and backslash as a backslash and three octal digits.
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        const auto isOctal = [](char d) { return d >= '0' && d <= '7'; };
        if (c == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            bytes.append(char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            bytes.append(c);
        }
    }
    return QFile::decodeName(bytes);
}

// The path as the kernel lists it: symbolic links in the folders above resolved. The mount point
// itself is not resolved: looking at a dead mount fails.
QString kernelPath(const QString& path) {
    const QFileInfo info(QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path)));
    const QString parent = QFileInfo(info.path()).canonicalFilePath();
    if (parent.isEmpty())
        return info.filePath();
    return parent == QStringLiteral("/") ? parent + info.fileName() : parent + u'/' + info.fileName();
}

std::vector<MountInfoEntry> currentMounts() {
    // Reading the list never asks an engine: it is the kernel's own.
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(file.readAll());
}

// A look at a path that may never return (see BoundedLooks): the outcome of work (0 or an error
// number), or nothing when it did not finish within timeout.
std::optional<int> lookWithin(const QString& key, std::chrono::milliseconds timeout, std::function<int()> work) {
    // Never destroyed: a stuck look may still finish while the process exits.
    static auto* const looks = new base::BoundedLooks<QString, int>;
    return looks->lookWithin(key, timeout, std::move(work), EAGAIN);
}

std::optional<MountInfoEntry> listedMount(const QString& kernelMountPoint) {
    const std::vector<MountInfoEntry> mounts = currentMounts();
    // Mounts on the same folder stack; the last one listed is the one that is seen.
    const auto found = std::find_if(mounts.rbegin(), mounts.rend(),
                                    [&](const MountInfoEntry& entry) { return entry.mountPoint == kernelMountPoint; });
    if (found == mounts.rend())
        return std::nullopt;
    return *found;
}

bool runFusermount(const QStringList& arguments) {
    QProcess helper;
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start(QStringLiteral("fusermount3"), arguments);
    if (!helper.waitForFinished(int(kHelperTimeout.count()))) {
        helper.kill();
        helper.waitForFinished();
        return false;
    }
    return helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
}

bool waitForExit(const ProcessIdentity& engine, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!hasExited(engine)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

} // namespace

FileSystemLayer fileSystemLayer() {
    return FileSystemLayer::Fuse;
}

bool fileSystemLayerInstalled() {
    return true;
}

// The engine names its mount after its remote (--devname), which tells the drives of two
// configurations apart as well: each remote is one account's.
bool isMountOf(const MountStatus& status, const QString& source, const QString&) {
    return status.state != MountState::NotMounted && status.source == source;
}

QString mountPointFor(const QString& mountRoot, const QString& letter) {
    return QDir(mountRoot).filePath(letter.toUpper());
}

void prepareMountPoint(const QString& mountPoint, std::chrono::milliseconds timeout) {
    // Creating the folder looks at it first, and looking at a hung mount never returns.
    if (mountStatus(mountPoint, timeout).state != MountState::NotMounted)
        return;
    lookWithin(QStringLiteral("mkpath:") + kernelPath(mountPoint), timeout,
               [mountPoint] { return QDir().mkpath(mountPoint) ? 0 : EIO; });
}

std::vector<MountInfoEntry> parseMountInfo(const QByteArray& text) {
    std::vector<MountInfoEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
        if (fields.size() < 6 || separator < 0 || separator + 2 >= fields.size())
            continue;
        entries.push_back({decodeField(fields[4]), decodeField(fields[separator + 1]),
                           decodeField(fields[separator + 2]), QString::fromLatin1(fields[2])});
    }
    return entries;
}

std::optional<MountInfoEntry> listedMountAt(const QString& mountPoint) {
    return listedMount(kernelPath(mountPoint));
}

MountState stateOfListedMount(std::optional<int> openOutcome) {
    if (!openOutcome)
        return MountState::Hung;
    if (*openOutcome == 0)
        return MountState::Live;
    // Only these say the engine behind the mount is gone; any other leaves that unknown. The kernel
    // answers "connection aborted" for a moment while it cuts the connection of an engine that is
    // ending, and "not connected" from then on.
    if (*openOutcome == ENOTCONN || *openOutcome == ECONNABORTED)
        return MountState::Dead;
    return MountState::Unusable;
}

MountStatus mountStatus(const QString& mountPoint, std::chrono::milliseconds timeout) {
    const QString path = kernelPath(mountPoint);
    const std::optional<MountInfoEntry> listed = listedMount(path);
    if (!listed)
        return {};
    // Opening the folder always asks the engine, where a metadata query may be answered from the
    // kernel's cache for a moment after the engine is gone.
    const std::optional<int> opened = lookWithin(path, timeout, [path] {
        const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return errno;
        ::close(folder);
        return 0;
    });
    const MountState state = stateOfListedMount(opened);
    return {state, listed->source, state == MountState::Unusable ? *opened : 0, {}, {}};
}

void stopMount(const ProcessIdentity& engine, const QString& mountPoint, const QString& source,
               std::chrono::milliseconds timeout, std::chrono::milliseconds probeTimeout) {
    const MountStatus before = mountPoint.isEmpty() ? MountStatus{} : mountStatus(mountPoint, probeTimeout);
    const bool ours = isMountOf(before, source, {});
    if (ours && before.state == MountState::Hung) {
        // A stopped or deadlocked engine acts on no unmount and no SIGTERM, and cannot upload.
        killProcess(engine);
        waitForExit(engine, timeout);
    } else {
        // A graceful unmount lets the engine finish what it is writing and exit by itself.
        const bool unmountable = ours && (before.state == MountState::Live || before.state == MountState::Dead);
        if (unmountable && runFusermount({QStringLiteral("-u"), mountPoint}))
            waitForExit(engine, timeout);
        if (!hasExited(engine)) {
            terminateProcess(engine);
            if (!waitForExit(engine, timeout)) {
                killProcess(engine);
                waitForExit(engine, timeout);
            }
        }
    }
    // An engine that ended while its mount was busy (or hung) leaves the mount behind, and one that
    // is still ending may still answer for a moment: either way the mount was this engine's.
    if (mountPoint.isEmpty())
        return;
    const MountStatus after = mountStatus(mountPoint, probeTimeout);
    if (isMountOf(after, source, {}) && after.state != MountState::Unusable)
        runFusermount({QStringLiteral("-u"), QStringLiteral("-z"), mountPoint});
}

void clearDeadMount(const QString& mountPoint) {
    runFusermount({QStringLiteral("-u"), QStringLiteral("-z"), mountPoint});
}

} // namespace halvora::platform
