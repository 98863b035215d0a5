/*
 * Linux drive watching: a process's end through a pidfd, mount-table changes through POLLPRI on
 * /proc/self/mountinfo, and FUSE connection state through the control file system. connectionDir
 * finds the connection from the mount's device number. Both watch classes keep their fd and
 * QSocketNotifier in an Impl, and each destructor drops the notifier before closing the fd.
 * driveUse scans /proc with directory reads and readlink alone.
 */
#include "platform/DriveWatch.h"

#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/MountPoints.h"

namespace halvora::platform {

namespace {

// The name of a FUSE connection is the kernel's number of the mount's device: the major number
// above the low 20 bits, the minor in them.
std::optional<QString> connectionDir(const QString& mountPoint, const QString& controlDir = kFuseControlDir) {
    const std::optional<MountInfoEntry> listed = listedMountAt(mountPoint);
    if (!listed || !listed->fileSystemType.startsWith(QStringLiteral("fuse")))
        return std::nullopt;
    const qsizetype colon = listed->device.indexOf(u':');
    bool majorOk = false;
    bool minorOk = false;
    const quint64 major = listed->device.left(colon).toULongLong(&majorOk);
    const quint64 minor = listed->device.mid(colon + 1).toULongLong(&minorOk);
    // The colon is checked after parsing because left(-1) returns the whole string, which could
    // parse. For example, device "1:3" gives (1 << 20) | 3 = 1048579.
    if (colon < 0 || !majorOk || !minorOk)
        return std::nullopt;
    return controlDir + u'/' + QString::number((major << 20) | minor);
}

} // namespace

struct ProcessEndWatch::Impl {
    // Owns the queued report of a process that had ended already: it goes with the watch.
    QObject context;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> ended;
    // Guards report() so that ended runs at most once.
    bool reported = false;

    void report() {
        if (reported)
            return;
        reported = true;
        // A pidfd stays readable once the process has ended, so the notifier is switched off to
        // stop repeated activations.
        if (notifier)
            notifier->setEnabled(false);
        ended();
    }
};

ProcessEndWatch::ProcessEndWatch(const ProcessIdentity& process, std::function<void()> ended)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->ended = std::move(ended);
    // pidfd_open is called through syscall and gives a negative value when no handle can be had.
    m_impl->fd = int(::syscall(SYS_pidfd_open, pid_t(process.pid), 0));
    // The id may already name a later process; the handle is taken first, so a check after it is sure.
    if (m_impl->fd >= 0 && hasExited(process)) {
        ::close(m_impl->fd);
        m_impl->fd = -1;
        // The report is queued on context: if the watch is destroyed before the event loop runs,
        // the pending call goes with it.
        QTimer::singleShot(0, &m_impl->context, [impl = m_impl.get()] { impl->report(); });
        return;
    }
    // Without a handle nothing is watched, and isWatching() is false.
    if (m_impl->fd < 0)
        return;
    m_impl->notifier = std::make_unique<QSocketNotifier>(m_impl->fd, QSocketNotifier::Read);
    QObject::connect(m_impl->notifier.get(), &QSocketNotifier::activated, &m_impl->context,
                     [impl = m_impl.get()] { impl->report(); });
}

ProcessEndWatch::~ProcessEndWatch() {
    // The notifier is removed before its fd is closed, so the event loop never watches a closed
    // number.
    m_impl->notifier.reset();
    if (m_impl->fd >= 0)
        ::close(m_impl->fd);
}

bool ProcessEndWatch::isWatching() const {
    return m_impl->notifier != nullptr;
}

struct MountTableWatch::Impl {
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
};

MountTableWatch::MountTableWatch(std::function<void()> changed)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_impl->fd < 0)
        return;
    // The kernel marks the file with POLLPRI (an "exception") after each change, until it is read again.
    m_impl->notifier = std::make_unique<QSocketNotifier>(m_impl->fd, QSocketNotifier::Exception);
    // Without a context object the connection lives as long as the notifier, which the Impl owns.
    QObject::connect(m_impl->notifier.get(), &QSocketNotifier::activated, [impl = m_impl.get(), changed] {
        char buffer[4096];
        ::lseek(impl->fd, 0, SEEK_SET);
        while (::read(impl->fd, buffer, sizeof buffer) > 0) {
        }
        changed();
    });
}

MountTableWatch::~MountTableWatch() {
    m_impl->notifier.reset();
    if (m_impl->fd >= 0)
        ::close(m_impl->fd);
}

std::optional<int> fuseWaitingRequests(const QString& mountPoint, const QString& controlDir) {
    const std::optional<QString> dir = connectionDir(mountPoint, controlDir);
    if (!dir)
        return std::nullopt;
    QFile file(*dir + QStringLiteral("/waiting"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    // A counter that does not parse as a number gives nothing.
    const int waiting = file.readAll().trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return waiting;
}

bool abortFuseConnection(const QString& mountPoint) {
    const std::optional<QString> dir = connectionDir(mountPoint);
    if (!dir)
        return false;
    QFile file(*dir + QStringLiteral("/abort"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Succeeds only if the single byte was written.
    return file.write("1") == 1;
}

DriveUse driveUse(const QString& mountPoint) {
    // cleanPath drops a trailing slash, so link targets compare against the same form.
    const QByteArray root = QFile::encodeName(QDir::cleanPath(mountPoint));
    const auto onDrive = [&](const QByteArray& link) {
        char target[4096];
        const ssize_t length = ::readlink(link.constData(), target, sizeof target);
        // A link that cannot be read, such as another user's or one of a process that has gone,
        // counts as not on the drive.
        if (length <= 0)
            return false;
        const QByteArray path(target, length);
        // Matching root plus '/' keeps "/mnt/a" from matching "/mnt/ab".
        return path == root || path.startsWith(root + '/');
    };
    // Plain directory reads and readlink: nothing here may look at a file on the drive, whose engine
    // may not answer.
    const auto numbered = [](const QByteArray& folder) {
        QList<QByteArray> found;
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
        if (!dir)
            return found;
        while (const dirent* entry = ::readdir(dir.get())) {
            // Keeping names that start with a digit leaves out ".", ".." and the non-numeric
            // entries of /proc.
            if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9')
                found << QByteArray(entry->d_name);
        }
        return found;
    };
    DriveUse use;
    for (const QByteArray& pid : numbered("/proc")) {
        const QByteArray process = "/proc/" + pid;
        if (onDrive(process + "/cwd"))
            use.inUse = true;
        for (const QByteArray& fd : numbered(process + "/fd/")) {
            if (!onDrive(process + "/fd/" + fd))
                continue;
            use.inUse = true;
            QFile info(QString::fromLatin1(process + "/fdinfo/" + fd));
            if (!info.open(QIODevice::ReadOnly))
                continue;
            // "flags:" is the open mode in octal: O_WRONLY is 1, O_RDWR 2.
            for (const QByteArray& line : info.readAll().split('\n')) {
                bool ok = false;
                const uint flags = line.startsWith("flags:") ? line.mid(6).trimmed().toUInt(&ok, 8) : 0;
                // For example, "flags: 0100002" has access mode 2 (O_RDWR), so the file counts as
                // written. The scan stops there because both answers are then final.
                if (ok && (flags & O_ACCMODE) != O_RDONLY)
                    return {true, true};
            }
        }
    }
    return use;
}

} // namespace halvora::platform
