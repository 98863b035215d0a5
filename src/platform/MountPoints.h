#pragma once

#include <chrono>
#include <vector>

#include <QByteArray>
#include <QString>

#include "platform/MountProcess.h"

namespace halvora::platform {

/// The file-system driver that engine mounts use on this platform.
enum class MountDriver {
    /// Windows: drive letters through WinFsp.
    WinFsp,
    /// Linux: folders through FUSE 3.
    Fuse,
};

MountDriver mountDriver();

/// Where the drive of a letter is mounted: "G:" on Windows; on Linux the folder named by the
/// letter in upper case below the mount root (letters name the same drive in either case).
QString mountPointFor(const QString& mountRoot, const QString& letter);

/// Makes the mount point ready for a mount (Linux: creates the folder). Failures are left for the
/// engine to report.
void prepareMountPoint(const QString& mountPoint);

enum class MountState {
    NotMounted,
    /// Mounted and answering.
    Live,
    /// Still mounted, but its engine is gone ("Transport endpoint is not connected").
    Dead,
};

struct MountStatus {
    MountState state = MountState::NotMounted;
    /// What is mounted there, as the system names it (an engine mount: its remote).
    QString source;
};

/// What is mounted at a mount point now.
MountStatus mountStatus(const QString& mountPoint);

/// One line of /proc/self/mountinfo.
struct MountInfoEntry {
    QString mountPoint;
    QString fileSystemType;
    QString source;
};

/// The mounts listed in the text of /proc/self/mountinfo, in their order, escapes decoded.
std::vector<MountInfoEntry> parseMountInfo(const QByteArray& text);

/// Takes an engine's mount down and makes sure the engine has ended: a graceful unmount, which
/// lets the engine finish its writes and exit; if it is still running after timeout, SIGTERM;
/// after another timeout SIGKILL, and a lazy unmount of whatever of the mount is left. Only a
/// mount whose source is the given one is unmounted.
void stopMount(const ProcessIdentity& engine, const QString& mountPoint, const QString& source,
               std::chrono::milliseconds timeout);

/// Removes a dead mount from its mount point at once (Linux: a lazy unmount).
void clearDeadMount(const QString& mountPoint);

} // namespace halvora::platform
