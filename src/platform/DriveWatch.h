#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "platform/MountProcess.h"

namespace halvora::platform {

/// Calls a function on the calling thread's event loop when a process ends, without polling
/// (Linux: a pidfd; Windows: the process handle). The function runs at most once.
class ProcessEndWatch {
public:
    ProcessEndWatch(const ProcessIdentity& process, std::function<void()> ended);
    ~ProcessEndWatch();
    ProcessEndWatch(const ProcessEndWatch&) = delete;
    ProcessEndWatch& operator=(const ProcessEndWatch&) = delete;

    /// Whether the system gave a handle to watch; without one the caller has to look for itself
    /// (hasExited()). A process that had ended already is reported as ended.
    bool isWatching() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// Calls a function on the calling thread's event loop whenever the system's table of mounts
/// changes (Linux: POLLPRI on /proc/self/mountinfo, which fires on a mount or an unmount but not on
/// an engine's death; Windows: never).
class MountTableWatch {
public:
    explicit MountTableWatch(std::function<void()> changed);
    ~MountTableWatch();
    MountTableWatch(const MountTableWatch&) = delete;
    MountTableWatch& operator=(const MountTableWatch&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// Where the kernel's FUSE control file system is mounted on Linux.
inline const QString kFuseControlDir = QStringLiteral("/sys/fs/fuse/connections");

/// How many requests the kernel holds for the engine of the drive at a mount point (the FUSE
/// connection's "waiting" counter in controlDir): one small read that never asks the engine.
/// Nothing where the FUSE control file system is not mounted there, no FUSE drive is there, or on
/// Windows.
std::optional<int> fuseWaitingRequests(const QString& mountPoint, const QString& controlDir = kFuseControlDir);

/// Cuts the FUSE connection of the drive at a mount point, which releases everyone waiting on a hung
/// engine ("Software caused connection abort"); the mount can then be unmounted.
/// @return whether the connection was found and cut.
bool abortFuseConnection(const QString& mountPoint);

/// How the processes that can be looked at (this user's) use the drive at a mount point.
struct DriveUse {
    /// A file or folder on it is open, or a process works in a folder on it: a graceful unmount
    /// would be refused.
    bool inUse = false;
    /// A file on it is open for writing: taking the drive down would cut that file off in the
    /// middle of its writes.
    bool writing = false;
};

/// Looks at every process's open files and working folder without asking the drive's engine.
/// Windows: nothing can be told, so nothing is reported.
DriveUse driveUse(const QString& mountPoint);

} // namespace halvora::platform
