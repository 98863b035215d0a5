// The engine driver's mounting and unmounting of drives: its side of mount_drive and unmount_drive.

#include "vfs/rclone/RcloneManager.h"

#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrl>

#include "platform/DrivePresentation.h"
#include "platform/DriveWatch.h"
#include "platform/EngineProcesses.h"
#include "platform/Files.h"
#include "platform/MountPoints.h"
#include "platform/MountProcess.h"
#include "platform/Paths.h"
#include "vfs/AccountId.h"
#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/MountArguments.h"
#include "vfs/rclone/MountSettings.h"
#include "vfs/rclone/PendingUploads.h"
#include "vfs/rclone/RemoteControl.h"
#include "vfs/rclone/TransferLimits.h"

namespace halvora::vfs::rclone {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How often a wait looks again. A local mount is usable about 0.1 s after the engine starts.
constexpr auto kPollInterval = 10ms;
constexpr auto kUploadPollInterval = 100ms;
// An engine that ends at once writes a line or two; more is never needed to tell why.
constexpr qint64 kMaxLogRead = 1 << 20;

// Lets a running engine send the files written through its drive before the drive goes. An engine
// whose drive stops answering cannot upload: it is not waited for.
void waitForUploads(const platform::ProcessIdentity& engine, const QString& mountPoint, const QString& source,
                    const QString& configPath, const QString& cacheDir, const MountSettings& settings) {
    const auto deadline = Clock::now() + settings.uploadTimeout;
    const auto answers = [&] {
        const platform::MountStatus status = platform::mountStatus(mountPoint, settings.probeTimeout);
        return !(status.state == platform::MountState::Hung && platform::isMountOf(status, source, configPath));
    };
    QStringList pending = pendingUploads(cacheDir);
    while (!pending.isEmpty() && Clock::now() < deadline && !platform::hasExited(engine) && answers()) {
        std::this_thread::sleep_for(kUploadPollInterval);
        pending.removeIf([](const QString& record) { return !isPendingUpload(record); });
        if (pending.isEmpty())
            pending = pendingUploads(cacheDir);
    }
}

// Whether the mount point holds this source's drive, dead or hung: this account's to clear.
bool isStaleMountOf(const platform::MountStatus& status, const QString& source, const QString& configPath) {
    return platform::isMountOf(status, source, configPath) &&
           (status.state == platform::MountState::Dead || status.state == platform::MountState::Hung);
}

} // namespace

std::expected<MountOutcome, vfs::Failure> RcloneManager::mount(const QString& accountId, const vfs::DriveLetter& letter,
                                                               const std::optional<QString>& customName) {
    // The drive may move to another letter: its watch ends before anything is taken down.
    if (m_observer)
        m_observer->released(accountId, false);
    m_downByUser.remove(accountId);
    return mountDrive(accountId, letter, customName);
}

std::expected<void, vfs::Failure> RcloneManager::restartDrive(const WatchedDrive& drive) {
    // Whatever is mounted at the folder now is not this drive: someone else's, and maybe alive. It
    // is left alone, and so is this drive's engine, whose mount may lie below it.
    const std::optional<platform::MountInfoEntry> listed = platform::listedMountAt(drive.mountPoint);
    if (listed && listed->source != driveSource(drive.accountId)) {
        return std::unexpected(
            vfs::Failure(vfs::FailureKind::LetterBusy,
                         QStringLiteral("Drive %1: could not be mounted again: another drive (%2) is mounted at "
                                        "%3. Unmount that drive, then mount %1: again.")
                             .arg(drive.letter.text(), listed->source, drive.mountPoint)));
    }
    platform::killProcess(drive.engine);
    // Cutting the connection releases whoever waits on the drive at once; the engine's end cuts it
    // too, a moment later. What is left of the mount is then cleared lazily.
    if (listed) {
        platform::abortFuseConnection(drive.mountPoint);
        platform::clearDeadMount(drive.mountPoint);
    }
    const auto mounted = mountDrive(drive.accountId, drive.letter, drive.customName);
    if (!mounted)
        return std::unexpected(mounted.error());
    return {};
}

std::expected<bool, vfs::Failure> RcloneManager::remountDrive(const WatchedDrive& drive) {
    // Nothing to gain: the drive would get the limit it has, or a larger one.
    if (drive.cacheLimit <= 0 || cacheLimitFor(drive.accountId).bytes >= drive.cacheLimit)
        return false;
    // A writer whose file went with the drive would lose what it writes after that.
    if (platform::driveUse(drive.mountPoint).writing)
        return false;
    // No wait for uploads: what waits stays in the cache, which the new engine gets.
    const QString source = driveSource(drive.accountId);
    platform::stopMount(drive.engine, drive.mountPoint, source, m_mountSettings.unmountTimeout,
                        m_mountSettings.probeTimeout);
    const auto mounted = mountDrive(drive.accountId, drive.letter, drive.customName);
    if (!mounted)
        return std::unexpected(mounted.error());
    return true;
}

std::expected<MountOutcome, vfs::Failure> RcloneManager::mountDrive(const QString& accountId,
                                                                    const vfs::DriveLetter& driveLetter,
                                                                    const std::optional<QString>& customName) {
    const QString letter = driveLetter.text();
    const FileSystemLayer driver = platform::fileSystemLayer();
    // Checked before anything is written for the letter: the engine's own words for it are obscure.
    if (!platform::fileSystemLayerInstalled())
        return std::unexpected(vfs::Failure(vfs::FailureKind::BackendMissing, fileSystemMissingText(driver)));
    const QString kind = vfs::AccountId::split(accountId).providerId;
    const QString label = volumeLabel(kind, displayName(accountId, customName));
    const QString remote = remoteArgument(accountId);
    const QString source = driveSource(accountId);
    const QString mountPoint = platform::mountPointFor(m_mountSettings.mountRoot, letter);
    const std::optional<QString> icon = platform::firstExisting(
        volumeIconCandidates(m_locations.resourceDir, m_locations.developmentIconsDir, iconFileName(kind)),
        [](const QString& path) { return QFileInfo::exists(path); });

    const auto probe = m_mountSettings.probeTimeout;
    const platform::MountStatus existing = platform::mountStatus(mountPoint, probe);
    const QString logPath = engineLogPath(m_mountSettings, accountId);
    const auto watch = [&](const platform::ProcessIdentity& engine, qint64 cacheLimit) {
        if (m_observer)
            m_observer->mounted({accountId, driveLetter, customName, engine, mountPoint, logPath,
                                 engineCacheDir(m_mountSettings, accountId), cacheLimit, m_mountSettings.probeTimeout,
                                 m_mountSettings.cacheLimit});
    };
    if (platform::isLiveMountOf(existing, source, m_configPath)) {
        platform::presentDrive(letter, label, icon);
        // Mounted by this run or an earlier one: its engine is watched from now on either way.
        if (const std::optional<MountEntry> entry = m_mounts.find(accountId)) {
            watch({entry->pid, entry->startTime}, entry->cacheLimit);
            return MountOutcome::AlreadyMounted;
        }
        for (const platform::EngineMount& found : platform::findEngineMounts(remote, m_configPath, m_enginePath)) {
            if (found.mountPoint == mountPoint) {
                // Its cache shares the disk with the others from now on, as theirs do with it.
                m_mounts.put(accountId, MountEntry{found.process.pid, found.process.startTime, letter});
                watch(found.process, 0);
                break;
            }
        }
        return MountOutcome::AlreadyMounted;
    }
    // Another account's drive, even a dead one, is that account's to clear; a drive that cannot be
    // opened may be anyone's and alive. The name and icon of those are left alone too.
    if (existing.state != platform::MountState::NotMounted && !isStaleMountOf(existing, source, m_configPath))
        return std::unexpected(vfs::Failure(vfs::FailureKind::LetterBusy, letterInUseText(letter)));

    // One engine per account: two would share the account's cache, and the drive moves to this letter.
    // This also takes down this account's dead or hung drive here, engine and all; the mount itself
    // reports what stays in the way.
    static_cast<void>(takeDown(accountId));
    if (isStaleMountOf(platform::mountStatus(mountPoint, probe), source, m_configPath))
        platform::clearDeadMount(mountPoint);
    platform::presentDrive(letter, label, icon);
    // Until the engine serves the letter, a failure takes its name and icon away again: a USB stick
    // that gets the letter later must not show up as this drive.
    auto forgetOnFailure = qScopeGuard([&letter] { platform::forgetDrive(letter); });
    platform::prepareMountPoint(mountPoint, probe);
    if (auto made = platform::makePrivateDirectory(m_mountSettings.logDir); !made) {
        return std::unexpected(QStringLiteral("Could not create the engine's log folder %1: %2. Make sure it can be "
                                              "written, then try again.")
                                   .arg(m_mountSettings.logDir, made.error()));
    }
    MountCommand command{remote, mountPoint, m_configPath, label, engineCacheDir(m_mountSettings, accountId)};
    const qint64 cacheLimit = cacheLimitFor(accountId).bytes;
    command.cacheMaxSize = cacheSizeValue(cacheLimit);
    // The engine starts with its share of the limits; the others get theirs once it is up.
    const EngineControls controls(engineControlsDir(m_locations.roamingDataDir));
    controls.remove(accountId);
    if (const auto limits = loadTransferLimits(m_locations.roamingDataDir); limits && *limits != TransferLimits{}) {
        const QStringList others = controls.liveAccounts();
        command.bandwidthLimit = engineRate(*limits, int(others.size()) + 1);
    }
    command.remoteControl = true;
    EngineControl control = newEngineCredentials();
    const auto started = platform::startMountProcess(m_enginePath, mountArguments(command, driver), logPath,
                                                     remoteControlEnvironment(control));
    if (!started)
        return std::unexpected(vfs::Failure(vfs::FailureKind::EngineMissing,
                                            QStringLiteral("Failed to spawn rclone: ") + started.error()));

    // Success as soon as the drive is usable. An engine that is still connecting when the time is
    // up (a slow token refresh) counts as mounted as well: it is running and will get there.
    const auto deadline = Clock::now() + m_mountSettings.readyTimeout;
    while (!platform::isLiveMountOf(platform::mountStatus(mountPoint, probe), source, m_configPath) &&
           Clock::now() < deadline) {
        if (platform::hasExited(*started)) {
            // A mount the engine left behind is dead: never leave it for the user to trip over.
            if (isStaleMountOf(platform::mountStatus(mountPoint, probe), source, m_configPath))
                platform::clearDeadMount(mountPoint);
            const auto outcome = classifyEngineExit(engineLogTail(logPath, kMaxLogRead), letter, driver);
            if (const auto* failure = std::get_if<MountFailure>(&outcome))
                return std::unexpected(*failure);
            // The mount point was taken after we looked: fine if it is this very drive.
            if (platform::isLiveMountOf(platform::mountStatus(mountPoint, probe), source, m_configPath)) {
                forgetOnFailure.dismiss();
                return MountOutcome::AlreadyMounted;
            }
            return std::unexpected(vfs::Failure(vfs::FailureKind::LetterBusy, letterInUseText(letter)));
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    forgetOnFailure.dismiss();
    m_mounts.put(accountId, MountEntry{started->pid, started->startTime, letter, cacheLimit});
    watch(*started, cacheLimit);
    control.engine = *started;
    keepRemoteControl(accountId, control, logPath);
    return MountOutcome::EngineStarted;
}

void RcloneManager::keepRemoteControl(const QString& accountId, EngineControl control, const QString& logPath) {
    // The engine says its port as it starts, before its drive is up: normally no wait at all.
    const auto deadline = Clock::now() + m_mountSettings.remoteControlPortWait;
    std::optional<quint16> port;
    while (!(port = remoteControlPort(engineLogTail(logPath, kMaxLogRead))) && Clock::now() < deadline &&
           !platform::hasExited(control.engine))
        std::this_thread::sleep_for(kPollInterval);
    // Without its record the drive works as before and shows no progress.
    if (!port)
        return;
    control.port = *port;
    if (!EngineControls(engineControlsDir(m_locations.roamingDataDir)).put(accountId, control))
        return;
    applyTransferLimitsLater(m_locations.roamingDataDir, m_mountSettings.remoteControlTimeout);
}

CacheLimit RcloneManager::cacheLimitFor(const QString& accountId) const {
    // The caches of the other mounted drives that live on the same file system share its space.
    QStringList others;
    for (const QString& other : m_mounts.accounts()) {
        if (other != accountId)
            others << engineCacheDir(m_mountSettings, other);
    }
    return sharedCacheLimit(engineCacheDir(m_mountSettings, accountId), others, m_mountSettings.cacheLimit);
}

void RcloneManager::unmount(const QString& accountId) {
    static_cast<void>(unmountAndCheck(accountId));
}

std::expected<void, QString> RcloneManager::unmountAndCheck(const QString& accountId) {
    // Watching stops first: the engine's end that follows is the user's doing.
    if (m_observer)
        m_observer->released(accountId, true);
    m_downByUser.insert(accountId);
    return takeDown(accountId);
}

std::expected<void, QString> RcloneManager::takeDown(const QString& accountId) {
    const QString remote = remoteArgument(accountId);
    const QString cacheDir = engineCacheDir(m_mountSettings, accountId);
    const QString source = driveSource(accountId);
    QStringList left;
    const auto stop = [&](const platform::ProcessIdentity& engine, const QString& mountPoint) {
        if (!platform::hasExited(engine))
            waitForUploads(engine, mountPoint, source, m_configPath, cacheDir, m_mountSettings);
        platform::stopMount(engine, mountPoint, source, m_mountSettings.unmountTimeout, m_mountSettings.probeTimeout);
        if (!platform::hasExited(engine))
            left << QStringLiteral("its engine (process %1) is still running").arg(engine.pid);
        const auto listed = mountPoint.isEmpty() ? std::nullopt : platform::listedMountAt(mountPoint);
        if (listed && listed->source == source)
            left << QStringLiteral("%1 is still mounted").arg(QDir::toNativeSeparators(mountPoint));
    };
    // The drive's engine goes: the others share the limits without it.
    const EngineControls controls(engineControlsDir(m_locations.roamingDataDir));
    const bool limited = controls.find(accountId).has_value();
    controls.remove(accountId);
    if (limited)
        applyTransferLimitsLater(m_locations.roamingDataDir, m_mountSettings.remoteControlTimeout);
    if (const std::optional<MountEntry> entry = m_mounts.take(accountId)) {
        stop({entry->pid, entry->startTime}, platform::mountPointFor(m_mountSettings.mountRoot, entry->letter));
        // A drive that is still there stays known, so that the next attempt takes it down.
        if (left.isEmpty())
            platform::forgetDrive(entry->letter);
        else
            m_mounts.put(accountId, *entry);
    }
    // Engines the table does not know: those of an earlier run of the application, or one whose
    // entry a later mount of the same account replaced. None of this account's may be left.
    for (const platform::EngineMount& found : platform::findEngineMounts(remote, m_configPath, m_enginePath))
        stop(found.process, found.mountPoint);
    left.removeDuplicates();
    if (left.isEmpty())
        return {};
    return std::unexpected(left.join(QStringLiteral("; ")));
}

} // namespace halvora::vfs::rclone
