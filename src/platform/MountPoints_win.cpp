#include "platform/MountPoints.h"

#include "platform/EngineProcesses.h"
#include "platform/Paths.h"
#include "platform/win32/ChildProcess.h"
#include "platform/win32/DriveLetters.h"
#include "platform/win32/ProcessList.h"

namespace halvora::platform {

namespace {

QStringList engineCommandLines() {
    const EngineFileNames names = engineFileNames();
    QStringList lines;
    for (const auto& process : win32::processesNamed({names.shipped.toStdString(), names.target.toStdString()}))
        lines << QString::fromStdString(process.commandLine);
    return lines;
}

char letterOf(const QString& mountPoint) {
    return mountPoint.isEmpty() ? '\0' : mountPoint.front().toLatin1();
}

} // namespace

MountDriver mountDriver() {
    return MountDriver::WinFsp;
}

QString mountPointFor(const QString&, const QString& letter) {
    return letter.toUpper() + u':';
}

// A drive letter needs nothing before the engine takes it.
void prepareMountPoint(const QString&, std::chrono::milliseconds) {}

bool isMountOf(const MountStatus& status, const QString& source, const QString& configPath) {
    return status.state != MountState::NotMounted &&
           isAccountsWindowsDrive(status.engines, status.letter, source, configPath);
}

MountStatus mountStatus(const QString& mountPoint, std::chrono::milliseconds timeout) {
    const char letter = letterOf(mountPoint);
    if (!win32::driveLetterInUse(letter))
        return {};
    MountStatus status;
    status.letter = QString(QLatin1Char(letter));
    status.engines = engineCommandLines();
    status.source = windowsDriveRemote(status.engines, status.letter).value_or(QString());
    const std::optional<unsigned long> looked = win32::lookAtDriveRoot(letter, timeout);
    if (!looked) {
        status.state = MountState::Hung;
    } else if (*looked != 0) {
        status.state = MountState::Unusable;
        status.error = static_cast<int>(*looked);
    } else {
        status.state = MountState::Live;
    }
    return status;
}

void stopMount(const ProcessIdentity& engine, const QString&, const QString&, std::chrono::milliseconds timeout,
               std::chrono::milliseconds) {
    win32::stopEngine({static_cast<unsigned long>(engine.pid), engine.startTime}, timeout, timeout);
}

// WinFsp takes a drive away with the engine that served it: nothing is left to clear.
void clearDeadMount(const QString&) {}

} // namespace halvora::platform
