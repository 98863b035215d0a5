/*
 * Answers the platform's mount questions for Windows, where a mount is a drive letter served
 * through WinFsp. mountStatus looks at the letter's drive with a timeout, maps the drive's state
 * onto MountState, and adds the command lines of the running engines. Those lines are what tie the
 * letter to a remote source and, through isMountOf, to one account. Stopping a mount stops its
 * engine, identified by pid and start time. Preparing, clearing and listing mount points do
 * nothing here.
 */
#include "platform/MountPoints.h"

#include "platform/EngineProcesses.h"
#include "platform/win32/ChildProcess.h"
#include "platform/win32/EngineDrives.h"
#include "platform/win32/WinFsp.h"

namespace halvora::platform {

namespace {

QStringList engineCommandLines() {
    QStringList lines;
    for (const auto& process : win32::engineProcesses())
        lines << QString::fromStdString(process.commandLine);
    return lines;
}

// NotInUse leaves the switch and ends as NotMounted, as does any value the switch does not name.
MountState mountState(win32::DriveState state) {
    switch (state) {
    case win32::DriveState::Live:
        return MountState::Live;
    case win32::DriveState::Hung:
        return MountState::Hung;
    case win32::DriveState::Unusable:
        return MountState::Unusable;
    case win32::DriveState::NotInUse:
        break;
    }
    return MountState::NotMounted;
}

// The drive letter is the first character, so "G:" gives 'G'; an empty mount point gives '\0'.
char letterOf(const QString& mountPoint) {
    return mountPoint.isEmpty() ? '\0' : mountPoint.front().toLatin1();
}

} // namespace

FileSystemLayer fileSystemLayer() {
    return FileSystemLayer::WinFsp;
}

bool fileSystemLayerInstalled() {
    return win32::winFspInstalled();
}

QString mountPointFor(const QString&, const QString& letter) {
    // The account's folder is not used: a letter "g" gives "G:".
    return letter.toUpper() + u':';
}

// A drive letter needs nothing before the engine takes it.
void prepareMountPoint(const QString&, std::chrono::milliseconds) {}

bool isMountOf(const MountStatus& status, const QString& source, const QString& configPath) {
    // A hung or unusable drive counts as a mount too, as long as an engine's command line ties the
    // letter to this source and configuration.
    return status.state != MountState::NotMounted &&
           isAccountsWindowsDrive(status.engines, status.letter, source, configPath);
}

MountStatus mountStatus(const QString& mountPoint, std::chrono::milliseconds timeout) {
    const char letter = letterOf(mountPoint);
    const win32::DriveLook look = win32::lookAtDrive(letter, timeout);
    // A free letter returns at once, without reading the engine processes.
    if (look.state == win32::DriveState::NotInUse)
        return {};
    MountStatus status;
    status.state = mountState(look.state);
    status.error = static_cast<int>(look.error);
    status.letter = QString(QLatin1Char(letter));
    status.engines = engineCommandLines();
    // The source comes from whichever engine command line serves this letter; it is empty when
    // none does.
    status.source = windowsDriveRemote(status.engines, status.letter).value_or(QString());
    return status;
}

void stopMount(const ProcessIdentity& engine, const QString&, const QString&, std::chrono::milliseconds timeout,
               std::chrono::milliseconds) {
    // The one timeout serves as both of stopEngine's waits; the last duration is not used.
    win32::stopEngine({static_cast<unsigned long>(engine.pid), engine.startTime}, timeout, timeout);
}

// WinFsp takes a drive away with the engine that served it: nothing is left to clear.
void clearDeadMount(const QString&) {}

std::optional<MountInfoEntry> listedMountAt(const QString&) {
    return std::nullopt;
}

} // namespace halvora::platform
