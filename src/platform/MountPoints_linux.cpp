#include "platform/MountPoints.h"

#include <algorithm>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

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
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return parseMountInfo(file.readAll());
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

MountDriver mountDriver() {
    return MountDriver::Fuse;
}

QString mountPointFor(const QString& mountRoot, const QString& letter) {
    return QDir(mountRoot).filePath(letter.toUpper());
}

void prepareMountPoint(const QString& mountPoint) {
    QDir().mkpath(mountPoint);
}

std::vector<MountInfoEntry> parseMountInfo(const QByteArray& text) {
    std::vector<MountInfoEntry> entries;
    for (const QByteArray& line : text.split('\n')) {
        // id parent major:minor root mount-point options [optional fields...] - type source super-options
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf(QByteArrayLiteral("-"), 6);
        if (fields.size() < 6 || separator < 0 || separator + 2 >= fields.size())
            continue;
        entries.push_back(
            {decodeField(fields[4]), decodeField(fields[separator + 1]), decodeField(fields[separator + 2])});
    }
    return entries;
}

MountStatus mountStatus(const QString& mountPoint) {
    const QString path = kernelPath(mountPoint);
    const std::vector<MountInfoEntry> mounts = currentMounts();
    // Mounts on the same folder stack; the last one listed is the one that is seen.
    const auto found = std::find_if(mounts.rbegin(), mounts.rend(),
                                    [&](const MountInfoEntry& entry) { return entry.mountPoint == path; });
    if (found == mounts.rend())
        return {};
    // Opening the folder always asks the engine, where a metadata query may be answered from the
    // kernel's cache for a moment after the engine is gone.
    const int folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return {MountState::Dead, found->source};
    ::close(folder);
    return {MountState::Live, found->source};
}

void stopMount(const ProcessIdentity& engine, const QString& mountPoint, const QString& source,
               std::chrono::milliseconds timeout) {
    const auto mountedHere = [&] {
        if (mountPoint.isEmpty())
            return false;
        const MountStatus status = mountStatus(mountPoint);
        return status.state != MountState::NotMounted && status.source == source;
    };
    // A graceful unmount lets the engine finish what it is writing and exit by itself.
    const bool unmounted = mountedHere() && runFusermount({QStringLiteral("-u"), mountPoint});
    if (unmounted)
        waitForExit(engine, timeout);
    if (!hasExited(engine)) {
        terminateProcess(engine);
        if (!waitForExit(engine, timeout)) {
            killProcess(engine);
            waitForExit(engine, timeout);
        }
    }
    // An engine that ended while its mount was busy leaves the mount behind, dead.
    if (mountedHere())
        runFusermount({QStringLiteral("-u"), QStringLiteral("-z"), mountPoint});
}

void clearDeadMount(const QString& mountPoint) {
    runFusermount({QStringLiteral("-u"), QStringLiteral("-z"), mountPoint});
}

} // namespace halvora::platform
