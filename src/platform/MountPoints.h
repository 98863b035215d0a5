#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/MountProcess.h"

namespace halvora::platform {

/// The file-system layer that engine mounts use on this platform.
enum class FileSystemLayer {
    /// Windows: drive letters through WinFsp.
    WinFsp,
    /// Linux: folders through FUSE 3.
    Fuse,
};

FileSystemLayer fileSystemLayer();

/// Whether the file-system layer is there to mount with (Windows: WinFsp's registry entry and DLL).
/// Linux answers yes: the engine itself says when FUSE's helper is missing.
bool fileSystemLayerInstalled();

/// How long a look at a mount point may take before its drive counts as hung.
inline constexpr std::chrono::milliseconds kMountProbeTimeout{1000};

/// Where the drive of a letter is mounted: "G:" on Windows; on Linux the folder named by the
/// letter in upper case below the mount root (letters name the same drive in either case).
QString mountPointFor(const QString& mountRoot, const QString& letter);

/// Makes the mount point ready for a mount (Linux: creates the folder), giving up after timeout.
/// Failures are left for the engine to report.
void prepareMountPoint(const QString& mountPoint, std::chrono::milliseconds timeout = kMountProbeTimeout);

enum class MountState {
    NotMounted,
    /// Mounted and answering.
    Live,
    /// Mounted, but its engine did not answer in time (stopped, deadlocked, frozen).
    Hung,
    /// Still mounted, but its engine is gone ("Transport endpoint is not connected", or "Software
    /// caused connection abort" while the kernel cuts the connection).
    Dead,
    /// Mounted, but it cannot be opened for another reason (no permission, no free file handle...):
    /// nobody can tell whether its engine is there, so it is left alone.
    Unusable,
};

struct MountStatus {
    MountState state = MountState::NotMounted;
    /// What is mounted there, as the system names it (an engine mount: its remote).
    QString source;
    /// The error number of the failed look, for an unusable mount.
    int error = 0;
    /// Windows: the drive's letter and the command lines of this user's engine processes when the
    /// look was made. Neither the system nor the drive's label says which engine serves a letter:
    /// each names its remote, its mount point and its configuration file (--config), and isMountOf
    /// decides from them. Empty on Linux, where the mount's source names its remote.
    QString letter;
    QStringList engines;
};

/// What is mounted at a mount point now. Opening a mount asks its engine, so the look runs on a
/// thread of its own and is given up after timeout (the mount then counts as hung). At most one
/// look per mount point runs at a time: while one that is past its time is still stuck, a later
/// look answers "hung" at once instead of leaving one more thread stuck in the kernel.
MountStatus mountStatus(const QString& mountPoint, std::chrono::milliseconds timeout = kMountProbeTimeout);

/// The state of a listed mount from the outcome of opening its folder: nothing when the open did
/// not return in time, otherwise 0 or the error number.
MountState stateOfListedMount(std::optional<int> openOutcome);

/// Whether the mount point holds a mount (in any state) of this source run with this configuration
/// file. Linux: the mount's source is the engine's remote, which decides. Windows: one of the engines
/// mounts the remote (compared without regard to case) on the letter with this configuration file
/// (isAccountsWindowsDrive of EngineProcesses.h).
bool isMountOf(const MountStatus& status, const QString& source, const QString& configPath);

/// Whether the mount point holds a live mount of this source run with this configuration file.
bool isLiveMountOf(const MountStatus& status, const QString& source, const QString& configPath);

/// One line of /proc/self/mountinfo.
struct MountInfoEntry {
    QString mountPoint;
    QString fileSystemType;
    QString source;
    /// The mount's device as "major:minor".
    QString device{};
};

/// The mounts listed in the text of /proc/self/mountinfo, in their order, escapes decoded.
std::vector<MountInfoEntry> parseMountInfo(const QByteArray& text);

/// The mount listed at a mount point (the one seen there when mounts stack), read from the kernel's
/// table without asking any engine; nothing when none is listed there (always on Windows).
std::optional<MountInfoEntry> listedMountAt(const QString& mountPoint);

/// Takes an engine's mount down and makes sure the engine has ended. A live mount is unmounted
/// gracefully, which lets the engine finish its writes and exit; if the engine is still running
/// after timeout, SIGTERM; after another timeout SIGKILL. A hung mount's engine answers neither,
/// so it gets SIGKILL at once. What is left of the mount is then unmounted lazily.
/// Only a mount whose source is the given one is unmounted, and an unusable one never.
void stopMount(const ProcessIdentity& engine, const QString& mountPoint, const QString& source,
               std::chrono::milliseconds timeout, std::chrono::milliseconds probeTimeout = kMountProbeTimeout);

/// Removes a dead or hung mount from its mount point at once (Linux: a lazy unmount).
void clearDeadMount(const QString& mountPoint);

} // namespace halvora::platform
