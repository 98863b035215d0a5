#include "vfs/rclone/DriveWatchdog.h"

#include <condition_variable>

#include "platform/DriveWatch.h"
#include <QDateTime>
#include <QFile>

#include "vfs/AccountId.h"
#include "vfs/rclone/CacheStall.h"
#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/EngineErrors.h"
#include "vfs/rclone/MountArguments.h"

namespace halvora::rclone {

namespace {

using Clock = std::chrono::steady_clock;

// The end of an engine's log says why it ended; more is never needed.
constexpr qint64 kLogTail = 64 * 1024;

} // namespace

// Threads of the watchdog that may still run; the watchdog waits for them when it goes.
struct DriveWatchdog::Workers {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0;
};

RestartResult::Kind restartKindOf(const QString& failureText) {
    if (failureText == fileSystemMissingText(platform::fileSystemDriver()))
        return RestartResult::Kind::Hopeless;
    switch (classifyEngineLog(failureText)) {
    case EngineProblem::NeedsSignIn:
        return RestartResult::Kind::NeedsSignIn;
    case EngineProblem::MissingRemote:
        return RestartResult::Kind::Hopeless;
    case EngineProblem::Network:
        return RestartResult::Kind::Offline;
    case EngineProblem::None:
        break;
    }
    return RestartResult::Kind::Failed;
}

struct DriveWatchdog::Drive {
    WatchedDrive info;
    // How much of the engine's log has been read; the log is rewritten at each mount.
    qint64 logRead = 0;
    UnauthorizedCounter unauthorized;
    quint64 generation = 0;
    QString state;
    std::unique_ptr<platform::ProcessEndWatch> endWatch;
    int failures = 0;
    std::chrono::milliseconds nextDelay{};
    std::optional<Clock::time_point> hungSince;
    std::optional<CacheStall> stall;
    Clock::time_point healthySince = Clock::now();
    // The cache's disk was found short of space, and the user told.
    bool lowSpaceWarned = false;
    // The card says an upload failed.
    bool uploadFailureShown = false;
    // The engine said its cache's disk is full, and the user was told.
    bool outOfSpaceShown = false;
    // A restart waits for its time or runs: trouble seen meanwhile is the same trouble.
    bool restartPending = false;
    // The pending restart is a re-mount of a drive that was fine (to lower its cache limit): the
    // drive is back as soon as it is mounted again.
    bool remounting = false;
    // Since when the engine's cache limit has been above the drive's share of its disk.
    std::optional<Clock::time_point> overShareSince;
    QTimer restartTimer;
    // Brought back by a restart and not yet up for healthyReset: still "restarting", and an end
    // meanwhile is one more failed attempt.
    bool settling = false;
    QTimer settleTimer;
    // Left dead after too many failed attempts: a resume or the network coming back tries again.
    bool givenUp = false;
};

// Whether a drive is mounted and watched for trouble: live, or brought back and settling.
bool DriveWatchdog::isUp(const Drive& drive) {
    return !drive.restartPending && (drive.state == drive_state::live || drive.settling);
}

DriveWatchdog::DriveWatchdog(WatchdogSettings settings, WatchdogActions actions, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_actions(std::move(actions))
    , m_workers(std::make_unique<Workers>()) {
    m_hangTimer.setInterval(m_settings.hangCheckInterval);
    connect(&m_hangTimer, &QTimer::timeout, this, &DriveWatchdog::tick);
    m_spaceTimer.setInterval(m_settings.spaceCheckInterval);
    m_fallbackTimer.setInterval(0);
    connect(&m_spaceTimer, &QTimer::timeout, this, qOverload<>(&DriveWatchdog::checkSpace));
    connect(&m_spaceTimer, &QTimer::timeout, this, &DriveWatchdog::checkCacheShares);
}

DriveWatchdog::~DriveWatchdog() {
    {
        const std::lock_guard lock(m_mutex);
        m_generations.clear();
    }
    // A restart holds the engine driver and calls back into us: it has to be over first.
    Workers& mine = *m_workers;
    std::unique_lock lock(mine.mutex);
    mine.done.wait(lock, [&] { return mine.running == 0; });
}

void DriveWatchdog::spawn(std::function<void()> work) {
    Workers& mine = *m_workers;
    {
        const std::lock_guard lock(mine.mutex);
        ++mine.running;
    }
    try {
        std::thread([work = std::move(work), &mine] {
            work();
            const std::lock_guard lock(mine.mutex);
            --mine.running;
            mine.done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        const std::lock_guard lock(mine.mutex);
        --mine.running;
    }
}

bool DriveWatchdog::isCurrent(const QString& accountId, quint64 generation) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_generations.find(accountId);
    return found != m_generations.end() && found->second == generation;
}

void DriveWatchdog::mounted(const WatchedDrive& drive) {
    quint64 generation = 0;
    {
        const std::lock_guard lock(m_mutex);
        auto [entry, added] = m_generations.try_emplace(drive.accountId, m_nextGeneration);
        if (added)
            ++m_nextGeneration;
        generation = entry->second;
    }
    QMetaObject::invokeMethod(
        this, [this, drive, generation] { startWatching(drive, generation); }, Qt::QueuedConnection);
}

void DriveWatchdog::released(const QString& accountId, bool byUser) {
    {
        const std::lock_guard lock(m_mutex);
        m_generations.erase(accountId);
    }
    QMetaObject::invokeMethod(
        this, [this, accountId, byUser] { stopWatching(accountId, {}, byUser); }, Qt::QueuedConnection);
}

void DriveWatchdog::startWatching(const WatchedDrive& info, quint64 generation) {
    if (!isCurrent(info.accountId, generation))
        return;
    std::unique_ptr<Drive>& slot = m_drives[info.accountId];
    if (!slot || slot->generation != generation) {
        slot = std::make_unique<Drive>();
        slot->generation = generation;
        slot->nextDelay = m_settings.firstRestartDelay;
        slot->unauthorized = UnauthorizedCounter(m_settings.unauthorizedLimit, m_settings.unauthorizedWindow);
        slot->restartTimer.setSingleShot(true);
        const QString accountId = info.accountId;
        connect(&slot->restartTimer, &QTimer::timeout, this,
                [this, accountId, generation] { runRestart(accountId, generation); });
        slot->settleTimer.setSingleShot(true);
        connect(&slot->settleTimer, &QTimer::timeout, this, [this, accountId, generation] {
            const auto found = m_drives.find(accountId);
            if (found != m_drives.end() && found->second->generation == generation && isUp(*found->second))
                settle(*found->second);
        });
    }
    Drive& drive = *slot;
    // Mounted by a restart of ours rather than by the user: it is not back until it has settled.
    const bool restarted = drive.restartPending && !drive.remounting;
    drive.remounting = false;
    // A drive given up on starts afresh when the user mounts it.
    if (drive.state == drive_state::dead || drive.state == drive_state::needsSignIn)
        drive.nextDelay = m_settings.firstRestartDelay;
    drive.info = info;
    drive.logRead = 0;
    if (!restarted) {
        drive.failures = 0;
        drive.givenUp = false;
    }
    drive.hungSince.reset();
    drive.stall.emplace(m_settings.stallGrace, m_settings.stallFreeBytes);
    drive.healthySince = Clock::now();
    const QString accountId = info.accountId;
    drive.endWatch.reset();
    drive.endWatch = std::make_unique<platform::ProcessEndWatch>(
        info.engine, [this, accountId, generation] { engineEnded(accountId, generation); });
    if (restarted) {
        if (drive.state != drive_state::restarting)
            setState(drive, drive_state::restarting);
        drive.settling = true;
        drive.settleTimer.start(m_settings.healthyReset);
    } else {
        setState(drive, drive_state::live);
    }
    drive.lowSpaceWarned = false;
    // The engine may have changed its records while nobody watched.
    if (!info.cacheDir.isEmpty())
        m_pendingCounts->recount(info.cacheDir);
    checkSpace(drive);
    updateTimer();
}

void DriveWatchdog::checkSpace() {
    for (auto& [accountId, slot] : m_drives)
        checkSpace(*slot);
}

void DriveWatchdog::checkSpace(Drive& drive) {
    if (drive.info.cacheDir.isEmpty() || drive.state != drive_state::live)
        return;
    const CacheSpace space = cacheSpaceOf(drive.info.cacheDir);
    const qint64 reserve = cacheReserve(space.totalBytes, m_settings.cacheLimit);
    if (space.totalBytes <= 0 || space.freeBytes >= reserve) {
        drive.lowSpaceWarned = false;
        return;
    }
    if (drive.lowSpaceWarned)
        return;
    drive.lowSpaceWarned = true;
    const QString text = QStringLiteral("Low disk space: only %1 MB are free on the disk of this drive's cache. Free "
                                        "some space, or files written to the drive may not upload.")
                             .arg(space.freeBytes >> 20);
    setState(drive, drive_state::live, text, true);
    if (m_actions.notify)
        m_actions.notify(drive.info.accountId,
                         QStringLiteral("Drive %1: is short of disk space").arg(drive.info.letter), text);
}

// What a look at a drive's share of its cache's disk found.
struct DriveWatchdog::ShareLook {
    QString accountId;
    quint64 generation = 0;
    bool overShare = false;
    std::optional<QDateTime> lastWrite;
    platform::DriveUse use;
};

// Each drive's cache limit is fixed when its engine starts. When another drive's cache comes to
// share the disk, the drives mounted before it would keep limits that add up to more than the disk
// has: each of those is mounted again with its share, at a moment when that disturbs nobody.
void DriveWatchdog::checkCacheShares() {
    if (m_lookingAtShares || !m_actions.remount)
        return;
    struct Wanted {
        ShareLook look;
        QString cacheDir;
        QString mountPoint;
        qint64 cacheLimit = 0;
    };
    std::vector<Wanted> wanted;
    QStringList caches;
    for (const auto& [accountId, slot] : m_drives) {
        const WatchedDrive& info = slot->info;
        if (info.cacheDir.isEmpty())
            continue;
        // A drive given up on has no engine, and no share: the engine driver counts it no more.
        if (slot->state != drive_state::dead)
            caches << info.cacheDir;
        // An engine of an earlier run has a limit nobody knows: it keeps it.
        if (slot->state == drive_state::live && !slot->restartPending && info.cacheLimit > 0)
            wanted.push_back(
                {{accountId, slot->generation, false, {}, {}}, info.cacheDir, info.mountPoint, info.cacheLimit});
    }
    if (wanted.empty())
        return;
    m_lookingAtShares = true;
    // The caches are read through, and the processes' open files looked at: never on this thread.
    spawn([this, wanted, caches, settings = m_settings]() mutable {
        std::vector<ShareLook> looks;
        for (Wanted& drive : wanted) {
            const qint64 share = sharedCacheLimit(drive.cacheDir, caches, settings.cacheLimit).bytes;
            drive.look.overShare = drive.cacheLimit > share + qint64(double(share) * settings.cacheRebalanceSlack);
            if (drive.look.overShare) {
                drive.look.lastWrite = lastWriteIn(drive.cacheDir);
                drive.look.use = platform::driveUse(drive.mountPoint);
            }
            looks.push_back(drive.look);
        }
        QMetaObject::invokeMethod(
            this, [this, looks] { cacheSharesLooked(looks); }, Qt::QueuedConnection);
    });
}

void DriveWatchdog::cacheSharesLooked(const std::vector<ShareLook>& looks) {
    m_lookingAtShares = false;
    const auto now = Clock::now();
    const QDateTime wallNow = QDateTime::currentDateTimeUtc();
    for (const ShareLook& look : looks) {
        const auto found = m_drives.find(look.accountId);
        if (found == m_drives.end() || found->second->generation != look.generation)
            continue;
        Drive& drive = *found->second;
        if (drive.restartPending || drive.state != drive_state::live)
            continue;
        if (!look.overShare) {
            drive.overShareSince.reset();
            continue;
        }
        if (!drive.overShareSince)
            drive.overShareSince = now;
        std::optional<std::chrono::milliseconds> sinceWrite;
        if (look.lastWrite)
            sinceWrite = std::chrono::milliseconds(std::max<qint64>(0, look.lastWrite->msecsTo(wallNow)));
        const CacheRemountLook remountLook{
            std::chrono::duration_cast<std::chrono::milliseconds>(now - *drive.overShareSince), sinceWrite,
            look.use.inUse, look.use.writing};
        if (cacheRemountDue(remountLook, m_settings.cacheRebalanceQuiet, m_settings.cacheRebalanceWait))
            runRemount(drive);
    }
}

void DriveWatchdog::runRemount(Drive& drive) {
    // Its engine's end and its mount's going are this re-mount's doing, not trouble.
    drive.restartPending = true;
    drive.remounting = true;
    runForDrive(drive.info, drive.generation, m_actions.remount, &DriveWatchdog::remountDone);
}

void DriveWatchdog::remountDone(const QString& accountId, quint64 generation, const RestartResult& result) {
    const auto found = m_drives.find(accountId);
    if (found == m_drives.end() || found->second->generation != generation)
        return;
    Drive& drive = *found->second;
    drive.remounting = false;
    switch (result.kind) {
    case RestartResult::Kind::Live:
        drive.restartPending = false;
        drive.overShareSince.reset();
        break;
    case RestartResult::Kind::Cancelled:
        // A file was open for writing, or the drive's limit is its share after all: the next look
        // looks again.
        drive.restartPending = false;
        break;
    default:
        // The drive went down and did not come back: that is a restart's to deal with.
        restartDone(accountId, generation, result);
        break;
    }
}

void DriveWatchdog::stopWatching(const QString& accountId, const QString&, bool byUser) {
    const auto found = m_drives.find(accountId);
    if (found == m_drives.end())
        return;
    // A newer watch of the same account has started meanwhile: the release was before it.
    if (isCurrent(accountId, found->second->generation))
        return;
    const QString letter = found->second->info.letter;
    m_drives.erase(found);
    {
        const std::lock_guard lock(m_mutex);
        m_states.erase(accountId);
    }
    if (byUser && m_actions.stateChanged)
        m_actions.stateChanged({accountId, letter, drive_state::stopped, {}});
    updateTimer();
}

void DriveWatchdog::setState(Drive& drive, const QString& state, const QString& detail, bool always) {
    if (drive.state == state && state == drive_state::live && !always)
        return;
    if (state != drive_state::restarting) {
        drive.settling = false;
        drive.settleTimer.stop();
    }
    drive.state = state;
    {
        const std::lock_guard lock(m_mutex);
        m_states[drive.info.accountId] = state;
    }
    if (m_actions.stateChanged)
        m_actions.stateChanged({drive.info.accountId, drive.info.letter, state, detail});
}

void DriveWatchdog::engineEnded(const QString& accountId, quint64 generation) {
    const auto found = m_drives.find(accountId);
    if (found == m_drives.end() || found->second->generation != generation || !isCurrent(accountId, generation))
        return;
    Drive& drive = *found->second;
    if (!isUp(drive))
        return;
    const QString log = QString::fromUtf8(engineLogTail(drive.info.logPath, kLogTail));
    switch (classifyEngineLog(log)) {
    case EngineProblem::NeedsSignIn:
        needsSignIn(drive, QStringLiteral("The provider refused the account's sign-in."));
        return;
    case EngineProblem::MissingRemote:
        setState(drive, drive_state::dead,
                 QStringLiteral("The account's settings are missing. Log out and connect the account again."));
        return;
    case EngineProblem::Network:
        troubleFound(drive, QStringLiteral("The drive's engine stopped."), true);
        return;
    case EngineProblem::None:
        break;
    }
    troubleFound(drive, QStringLiteral("The drive's engine stopped."));
}

void DriveWatchdog::readLog(Drive& drive) {
    QFile log(drive.info.logPath);
    const qint64 size = log.size();
    if (size == drive.logRead)
        return;
    if (size < drive.logRead)
        drive.logRead = 0;
    if (!log.open(QIODevice::ReadOnly) || !log.seek(std::max(drive.logRead, size - kLogTail)))
        return;
    const QByteArray added = log.read(size - log.pos());
    // Only whole lines: the rest is read next time.
    const qsizetype end = added.lastIndexOf('\n');
    if (end < 0)
        return;
    drive.logRead = log.pos() - (added.size() - end - 1);
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& entry : engineLogEntries(QString::fromUtf8(added.left(end)))) {
        drive.stall->logEntry(entry);
        if (classifyEngineText(entry) == EngineProblem::NeedsSignIn || drive.unauthorized.add(entry, now)) {
            needsSignIn(drive, QStringLiteral("The provider refused the account's sign-in."));
            return;
        }
        if (const std::optional<LogNotice> notice = logNotice(entry))
            showLogNotice(drive, *notice);
    }
}

void DriveWatchdog::showLogNotice(Drive& drive, const LogNotice& notice) {
    drive.uploadFailureShown = !notice.fullDisk;
    setState(drive, drive.settling ? drive_state::restarting : drive_state::live, notice.cardText, true);
    if (notice.fullDisk && m_actions.notify)
        m_actions.notify(drive.info.accountId, QStringLiteral("Drive %1: cache disk is full").arg(drive.info.letter),
                         notice.cardText);
}

void DriveWatchdog::cacheOutOfSpace(const QString& accountId, bool outOfSpace) {
    const auto found = m_drives.find(accountId);
    if (found == m_drives.end() || !isUp(*found->second))
        return;
    Drive& drive = *found->second;
    if (!outOfSpace || drive.outOfSpaceShown) {
        drive.outOfSpaceShown = outOfSpace;
        return;
    }
    drive.outOfSpaceShown = true;
    // The engine's figures name no file: the warning is the one its log gives for a file it cannot name.
    if (const std::optional<LogNotice> notice = logNotice(QStringLiteral("no space left on device")))
        showLogNotice(drive, *notice);
}

void DriveWatchdog::needsSignIn(Drive& drive, const QString& detail) {
    setState(drive, drive_state::needsSignIn, detail);
    const QString& accountId = drive.info.accountId;
    if (m_signInNotified.contains(accountId) || !m_actions.notify)
        return;
    m_signInNotified.insert(accountId);
    m_actions.notify(accountId, QStringLiteral("Sign in again to %1").arg(accountId),
                     QStringLiteral("Your sign-in to %1 has expired. Open Halvora and press Sign in again to bring "
                                    "drive %2: back.")
                         .arg(providerName(vfs::AccountId::split(accountId).providerId), drive.info.letter));
}

void DriveWatchdog::mountTableChanged() {
    for (auto& [accountId, slot] : m_drives) {
        Drive& drive = *slot;
        if (!isUp(drive))
            continue;
        const std::optional<platform::MountInfoEntry> listed = platform::listedMountAt(drive.info.mountPoint);
        if (!listed || listed->source != driveSource(accountId))
            troubleFound(drive, QStringLiteral("The drive was unmounted outside Halvora."));
    }
}

void DriveWatchdog::checkNow() {
    // The network or the machine is back: what failed or waits for its next attempt may work now.
    for (auto& [accountId, slot] : m_drives) {
        Drive& drive = *slot;
        const bool waiting = drive.restartPending && drive.restartTimer.isActive();
        const bool gaveUp = !drive.restartPending && drive.givenUp && drive.state == drive_state::dead;
        if (!waiting && !gaveUp)
            continue;
        drive.restartTimer.stop();
        drive.restartPending = true;
        if (gaveUp)
            setState(drive, drive_state::restarting);
        runRestart(accountId, drive.generation);
    }
    tick();
}

void DriveWatchdog::checkEvery(std::chrono::milliseconds interval) {
    m_fallbackTimer.setInterval(interval);
    // Only a look: without word from the system, a drive given up on is not tried again every time.
    connect(&m_fallbackTimer, &QTimer::timeout, this, &DriveWatchdog::tick, Qt::UniqueConnection);
    updateTimer();
}

void DriveWatchdog::tick() {
    if (m_looking)
        return;
    const auto now = Clock::now();
    std::vector<Look> toProbe;
    std::vector<std::pair<QString, quint64>> ended;
    for (auto& [accountId, slot] : m_drives) {
        Drive& drive = *slot;
        if (!isUp(drive))
            continue;
        // Where the system gives no handle on the engine's end, it is looked for here.
        if (!drive.endWatch->isWatching() && platform::hasExited(drive.info.engine)) {
            ended.emplace_back(accountId, drive.generation);
            continue;
        }
        readLog(drive);
        if (!isUp(drive))
            continue;
        const std::optional<int> waiting =
            platform::fuseWaitingRequests(drive.info.mountPoint, m_settings.fuseControlDir);
        // A writer stalled on a cache disk that was full waits for ever, though the root answers.
        if (drive.stall->isStalled() && !drive.info.cacheDir.isEmpty() &&
            drive.stall->look(cacheSpaceOf(drive.info.cacheDir).freeBytes, waiting, now)) {
            troubleFound(drive, QStringLiteral("Writing to the drive stopped when its cache disk was full."));
            continue;
        }
        if (waiting && *waiting == 0) {
            drive.hungSince.reset();
            if (now - drive.healthySince >= m_settings.healthyReset)
                drive.nextDelay = m_settings.firstRestartDelay;
            continue;
        }
        toProbe.push_back({accountId, drive.generation, {}, waiting});
    }
    for (const auto& [accountId, generation] : ended)
        engineEnded(accountId, generation);
    if (m_drives.empty())
        return;
    // A look at a hung drive takes the probe's full time, and records may be read again while the
    // engine rewrites them: never on this thread.
    m_looking = true;
    std::vector<QString> mountPoints;
    for (const Look& look : toProbe)
        mountPoints.push_back(m_drives.at(look.accountId)->info.mountPoint);
    std::map<QString, QString> caches;
    for (const auto& [accountId, slot] : m_drives)
        caches[accountId] = slot->info.cacheDir;
    spawn([this, toProbe, mountPoints, caches, counts = m_pendingCounts, timeout = m_settings.probeTimeout]() mutable {
        for (std::size_t i = 0; i < toProbe.size(); ++i)
            toProbe[i].status = platform::mountStatus(mountPoints[i], timeout);
        std::map<QString, int> pending;
        for (const auto& [accountId, cache] : caches)
            pending[accountId] = cache.isEmpty() ? 0 : counts->summary(cache).files;
        QMetaObject::invokeMethod(
            this, [this, toProbe, pending] { looked(toProbe, pending); }, Qt::QueuedConnection);
    });
}

void DriveWatchdog::looked(const std::vector<Look>& looks, const std::map<QString, int>& pending) {
    m_looking = false;
    int pendingFiles = 0;
    for (const auto& [accountId, files] : pending) {
        pendingFiles += files;
        // A failed upload is said until the drive has nothing left to upload.
        const auto found = m_drives.find(accountId);
        if (files == 0 && found != m_drives.end() && found->second->uploadFailureShown) {
            found->second->uploadFailureShown = false;
            if (found->second->state == drive_state::live)
                setState(*found->second, drive_state::live, {}, true);
        }
    }
    if (pendingFiles != m_pendingFiles) {
        m_pendingFiles = pendingFiles;
        if (m_actions.pendingChanged)
            m_actions.pendingChanged(pendingFiles);
    }
    const auto now = Clock::now();
    for (const Look& look : looks) {
        const auto found = m_drives.find(look.accountId);
        if (found == m_drives.end() || found->second->generation != look.generation)
            continue;
        Drive& drive = *found->second;
        if (!isUp(drive))
            continue;
        const bool ours = look.status.source == driveSource(look.accountId);
        switch (look.status.state) {
        case platform::MountState::Live:
            if (!ours) {
                troubleFound(drive, QStringLiteral("The drive was unmounted outside Halvora."));
                break;
            }
            // It answers: a slow drive, not a hung one.
            drive.hungSince.reset();
            if (now - drive.healthySince >= m_settings.healthyReset)
                drive.nextDelay = m_settings.firstRestartDelay;
            break;
        case platform::MountState::Hung:
            // A drive nobody waits on is not hung, whatever a look at it found.
            if (look.waiting && *look.waiting == 0)
                break;
            if (!drive.hungSince)
                drive.hungSince = now;
            if (now - *drive.hungSince >= m_settings.hangTimeout)
                troubleFound(drive, QStringLiteral("The drive stopped answering."));
            break;
        case platform::MountState::Dead:
            troubleFound(drive, QStringLiteral("The drive's engine stopped."));
            break;
        case platform::MountState::NotMounted:
            troubleFound(drive, QStringLiteral("The drive was unmounted outside Halvora."));
            break;
        case platform::MountState::Unusable:
            break;
        }
    }
}

void DriveWatchdog::troubleFound(Drive& drive, const QString& detail, bool offline) {
    if (drive.restartPending)
        return;
    drive.hungSince.reset();
    drive.stall->reset();
    // Trouble before the drive settled: the attempt that brought it back failed after all.
    if (drive.settling) {
        drive.settling = false;
        drive.settleTimer.stop();
        if (attemptFailed(drive, detail, offline))
            return;
    }
    setState(drive, drive_state::restarting, detail);
    scheduleRestart(drive, detail);
}

void DriveWatchdog::scheduleRestart(Drive& drive, const QString&) {
    drive.restartPending = true;
    const std::chrono::milliseconds delay = drive.nextDelay;
    drive.nextDelay = std::min(drive.nextDelay * 2, m_settings.maxRestartDelay);
    drive.restartTimer.start(delay);
}

void DriveWatchdog::runRestart(const QString& accountId, quint64 generation) {
    const auto found = m_drives.find(accountId);
    if (found == m_drives.end() || found->second->generation != generation)
        return;
    runForDrive(found->second->info, generation, m_actions.restart, &DriveWatchdog::restartDone);
}

void DriveWatchdog::runForDrive(const WatchedDrive& info, quint64 generation, const DriveAction& action,
                                void (DriveWatchdog::*done)(const QString&, quint64, const RestartResult&)) {
    const QString accountId = info.accountId;
    if (!action) {
        (this->*done)(accountId, generation, {RestartResult::Kind::Cancelled, {}});
        return;
    }
    spawn([this, info, accountId, generation, action, done] {
        const RestartResult result =
            action(info, [this, accountId, generation] { return isCurrent(accountId, generation); });
        QMetaObject::invokeMethod(
            this, [this, accountId, generation, result, done] { (this->*done)(accountId, generation, result); },
            Qt::QueuedConnection);
    });
}

void DriveWatchdog::restartDone(const QString& accountId, quint64 generation, const RestartResult& result) {
    const auto found = m_drives.find(accountId);
    if (found == m_drives.end() || found->second->generation != generation)
        return;
    Drive& drive = *found->second;
    drive.restartPending = false;
    switch (result.kind) {
    case RestartResult::Kind::Live:
        // An engine that ended before now was not seen end: the drive was still being brought back.
        if (drive.settling && platform::hasExited(drive.info.engine)) {
            engineEnded(accountId, generation);
            break;
        }
        // Its mount started the wait for it to settle; one that is over already settles it now.
        if (drive.state == drive_state::restarting && !drive.settleTimer.isActive())
            settle(drive);
        break;
    case RestartResult::Kind::Failed:
    case RestartResult::Kind::Offline:
        if (attemptFailed(drive, result.text, result.kind == RestartResult::Kind::Offline))
            break;
        setState(drive, drive_state::restarting, result.text);
        scheduleRestart(drive, result.text);
        break;
    case RestartResult::Kind::NeedsSignIn:
        needsSignIn(drive, result.text);
        break;
    case RestartResult::Kind::Hopeless:
        setState(drive, drive_state::dead, result.text);
        break;
    case RestartResult::Kind::Cancelled:
        break;
    }
}

bool DriveWatchdog::attemptFailed(Drive& drive, const QString& text, bool offline) {
    // Without network every attempt fails, however long it takes: wait the longest instead of
    // giving up, until the network comes back.
    if (offline) {
        drive.nextDelay = m_settings.maxRestartDelay;
        return false;
    }
    ++drive.failures;
    if (drive.failures < m_settings.maxRestartAttempts)
        return false;
    giveUp(drive, text);
    return true;
}

void DriveWatchdog::giveUp(Drive& drive, const QString& text) {
    const QString detail =
        QStringLiteral("It could not be mounted again after %1 attempts: %2").arg(drive.failures).arg(text);
    setState(drive, drive_state::dead, detail);
    // Said once: tries after a resume or a reconnection that fail again say nothing new.
    if (drive.givenUp || !m_actions.notify) {
        drive.givenUp = true;
        return;
    }
    drive.givenUp = true;
    const QString& letter = drive.info.letter;
    m_actions.notify(drive.info.accountId, QStringLiteral("Drive %1: stopped working").arg(letter),
                     QStringLiteral("Drive %1: (%2) could not be mounted again after %3 attempts. Open "
                                    "Halvora and press Mount to try again.")
                         .arg(letter, drive.info.accountId)
                         .arg(drive.failures));
}

void DriveWatchdog::settle(Drive& drive) {
    drive.failures = 0;
    drive.givenUp = false;
    drive.nextDelay = m_settings.firstRestartDelay;
    setState(drive, drive_state::live);
    if (!m_remountNotified && m_actions.notify) {
        m_remountNotified = true;
        const QString& letter = drive.info.letter;
        m_actions.notify(
            drive.info.accountId, QStringLiteral("Drive %1: is back").arg(letter),
            QStringLiteral("Drive %1: (%2) stopped working and was mounted again.").arg(letter, drive.info.accountId));
    }
}

void DriveWatchdog::updateTimer() {
    if (m_drives.empty()) {
        m_hangTimer.stop();
        m_spaceTimer.stop();
        m_fallbackTimer.stop();
        m_mountTable.reset();
        if (m_pendingFiles != 0) {
            m_pendingFiles = 0;
            if (m_actions.pendingChanged)
                m_actions.pendingChanged(0);
        }
        return;
    }
    if (!m_mountTable)
        m_mountTable = std::make_unique<platform::MountTableWatch>([this] { mountTableChanged(); });
    if (!m_hangTimer.isActive())
        m_hangTimer.start();
    if (!m_spaceTimer.isActive())
        m_spaceTimer.start();
    if (m_fallbackTimer.interval() > 0 && !m_fallbackTimer.isActive())
        m_fallbackTimer.start();
}

std::optional<QString> DriveWatchdog::stateOf(const QString& accountId) const {
    const std::lock_guard lock(m_mutex);
    const auto found = m_states.find(accountId);
    if (found == m_states.end())
        return std::nullopt;
    return found->second;
}

std::optional<platform::ProcessIdentity> DriveWatchdog::engineOf(const QString& accountId) const {
    const auto found = m_drives.find(accountId);
    if (found == m_drives.end())
        return std::nullopt;
    return found->second->info.engine;
}

} // namespace halvora::rclone
