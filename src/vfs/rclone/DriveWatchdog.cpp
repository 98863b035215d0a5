/*
 * Watches mounted drives from the watchdog's Qt thread and brings them back when they fail.
 * mounted() and released() only change the generation map under m_mutex and queue startWatching or
 * stopWatching, so queued calls and worker results for a released or replaced watch find no
 * current Drive and are dropped. Timers run tick() for probes and log reading, and checkSpace and
 * checkCacheShares for disk space; blocking work runs on detached threads counted in Workers and
 * reports back through queued calls to looked, cacheSharesLooked, restartDone or remountDone. Each
 * drive's RestartPolicy turns findings into RestartActions that apply() carries out.
 */
#include "vfs/rclone/DriveWatchdog.h"

#include <condition_variable>

#include "platform/DriveWatch.h"
#include <QDateTime>

#include "vfs/AccountId.h"
#include "vfs/rclone/CacheDiskWatch.h"
#include "vfs/rclone/CacheStall.h"
#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/DriveProbe.h"
#include "vfs/rclone/EngineErrors.h"
#include "vfs/rclone/EngineLogReader.h"
#include "vfs/rclone/MountArguments.h"

namespace halvora::vfs::rclone {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// Threads of the watchdog that may still run; the watchdog waits for them when it goes.
struct DriveWatchdog::Workers {
    std::mutex mutex;
    std::condition_variable done;
    // Raised before a thread is started and lowered when its work returns, or at once if the
    // thread could not be made; the destructor waits for zero.
    int running = 0;
};

// Sign-in and a missing backend get their own outcomes, a network failure counts as offline, and
// every other kind is an ordinary failure.
RestartResult::Kind restartKindOf(vfs::FailureKind kind) {
    switch (kind) {
    case vfs::FailureKind::NeedsSignIn:
        return RestartResult::Kind::NeedsSignIn;
    case vfs::FailureKind::BackendMissing:
        return RestartResult::Kind::Hopeless;
    case vfs::FailureKind::Network:
        return RestartResult::Kind::Offline;
    default:
        return RestartResult::Kind::Failed;
    }
}

// All the watch state of one account under one generation, kept in m_drives by account id and
// replaced when a newer generation starts.
struct DriveWatchdog::Drive {
    Drive(const WatchedDrive& info, const WatchdogSettings& settings, quint64 generation)
        : info(info)
        , generation(generation)
        , policy({settings.firstRestartDelay, settings.maxRestartDelay, settings.healthyReset,
                  settings.maxRestartAttempts})
        , log(settings.unauthorizedLimit, settings.unauthorizedWindow) {}

    WatchedDrive info;
    // Compared in every queued callback against the map entry, so work for an older watch of the
    // same account finds nothing.
    quint64 generation = 0;
    RestartPolicy policy;
    // The rest is made anew with each engine of the drive, but for the log's count of refusals and
    // the disk's time over its share.
    std::optional<DriveProbe> probe;
    EngineLogReader log;
    CacheDiskWatch disk;
    std::optional<CacheStall> stall;
    std::unique_ptr<platform::ProcessEndWatch> endWatch;
    // The card says an upload failed.
    bool uploadFailureShown = false;
    // The engine said its cache's disk is full, and the user was told.
    bool outOfSpaceShown = false;
    // Both single shot: apply() starts them from RestartAt and SettleAt, and their timeouts hand
    // the policy's next actions back to apply().
    QTimer restartTimer;
    QTimer settleTimer;
};

DriveWatchdog::DriveWatchdog(WatchdogSettings settings, WatchdogActions actions, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_actions(std::move(actions))
    , m_workers(std::make_unique<Workers>()) {
    m_hangTimer.setInterval(m_settings.hangCheckInterval);
    connect(&m_hangTimer, &QTimer::timeout, this, &DriveWatchdog::tick);
    m_spaceTimer.setInterval(m_settings.spaceCheckInterval);
    // Interval 0 marks the fallback as off: updateTimer() starts it only once checkEvery() has set
    // a positive interval.
    m_fallbackTimer.setInterval(0);
    connect(&m_spaceTimer, &QTimer::timeout, this, qOverload<>(&DriveWatchdog::checkSpace));
    // One space timer drives both the free-space check and the look at cache shares.
    connect(&m_spaceTimer, &QTimer::timeout, this, &DriveWatchdog::checkCacheShares);
}

DriveWatchdog::~DriveWatchdog() {
    {
        const std::lock_guard lock(m_mutex);
        // With no generations, isCurrent() answers false for every account, including through the
        // check handed to running actions, and their queued results find nothing.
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
        // Counted before the thread exists, so the destructor cannot miss a thread that has not
        // started yet.
        ++mine.running;
    }
    try {
        // The thread holds mine by reference; the Workers object outlives it because the
        // destructor waits for running to reach zero.
        std::thread([work = std::move(work), &mine] {
            work();
            const std::lock_guard lock(mine.mutex);
            --mine.running;
            mine.done.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        const std::lock_guard lock(mine.mutex);
        // A thread that could not be created runs no work, so its count is taken back.
        --mine.running;
    }
}

bool DriveWatchdog::isCurrent(const QString& accountId, quint64 generation) const {
    // Locked because worker threads call it too, through the check passed to restart and remount
    // actions.
    const std::lock_guard lock(m_mutex);
    const auto found = m_generations.find(accountId);
    return found != m_generations.end() && found->second == generation;
}

void DriveWatchdog::mounted(const WatchedDrive& drive) {
    quint64 generation = 0;
    {
        const std::lock_guard lock(m_mutex);
        // try_emplace keeps an existing number: a second mounted() for an account still watched
        // reuses its generation, so startWatching refreshes the same Drive instead of making a new
        // one.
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
        // Erasing first makes every pending callback of that generation stale at once, before the
        // queued stopWatching runs.
        m_generations.erase(accountId);
    }
    QMetaObject::invokeMethod(
        this, [this, accountId, byUser] { stopWatching(accountId, byUser); }, Qt::QueuedConnection);
}

DriveWatchdog::Drive* DriveWatchdog::current(const QString& accountId, quint64 generation) {
    // Unlocked lookup in m_drives; null when the account is gone or watched under another
    // generation.
    const auto found = m_drives.find(accountId);
    if (found == m_drives.end() || found->second->generation != generation)
        return nullptr;
    return found->second.get();
}

void DriveWatchdog::startWatching(const WatchedDrive& info, quint64 generation) {
    // The drive was released or mounted anew after this call was queued.
    if (!isCurrent(info.accountId, generation))
        return;
    std::unique_ptr<Drive>& slot = m_drives[info.accountId];
    // Only a new generation gets a new Drive; for the same one the policy, the log's count of
    // refusals and the timers carry over, and only the per-engine parts below are made anew.
    if (!slot || slot->generation != generation) {
        slot = std::make_unique<Drive>(info, m_settings, generation);
        slot->restartTimer.setSingleShot(true);
        const QString accountId = info.accountId;
        // The lambdas capture account and generation, not the Drive, and look it up again, so a
        // timeout after the Drive was replaced does nothing.
        connect(&slot->restartTimer, &QTimer::timeout, this, [this, accountId, generation] {
            if (Drive* drive = current(accountId, generation))
                apply(*drive, drive->policy.restartDue(), Clock::now());
        });
        slot->settleTimer.setSingleShot(true);
        connect(&slot->settleTimer, &QTimer::timeout, this, [this, accountId, generation] {
            if (Drive* drive = current(accountId, generation))
                apply(*drive, drive->policy.settleDue(), Clock::now());
        });
    }
    Drive& drive = *slot;
    drive.info = info;
    drive.log.restart(info.logPath);
    drive.probe.emplace(info.mountPoint, driveSource(info.accountId), m_settings.fuseControlDir, info.probeTimeout,
                        m_settings.hangTimeout);
    drive.stall.emplace(m_settings.stallGrace, m_settings.stallFreeBytes);
    const QString accountId = info.accountId;
    drive.endWatch.reset();
    drive.endWatch = std::make_unique<platform::ProcessEndWatch>(
        info.engine, [this, accountId, generation] { engineEnded(accountId, generation); });
    // The policy learns the engine is up; its actions may announce or arm timers.
    apply(drive, drive.policy.mounted(Clock::now()), Clock::now());
    drive.disk.mounted(info.cacheDir, info.cacheLimits);
    // The engine may have changed its records while nobody watched.
    if (!info.cacheDir.isEmpty())
        m_pendingCounts->recount(info.cacheDir);
    checkSpace(drive);
    // Starts the shared timers and the mount table watch if this is the first drive.
    updateTimer();
}

void DriveWatchdog::apply(Drive& drive, const RestartActions& actions, Clock::time_point now) {
    // Time left in whole milliseconds, rounded up and never negative: 1.2 ms ahead gives 2 ms, a
    // time already past gives 0 and the timer fires on the next turn of the event loop.
    const auto after = [now](Clock::time_point at) {
        return std::max(std::chrono::milliseconds(0), std::chrono::ceil<std::chrono::milliseconds>(at - now));
    };
    for (const RestartAction& action : actions) {
        switch (action.kind) {
        case RestartAction::Kind::Announce:
            announce(drive, action.health, action.text);
            break;
        case RestartAction::Kind::RestartAt:
            drive.restartTimer.start(after(action.at));
            break;
        case RestartAction::Kind::RestartNow:
            // A scheduled restart is dropped so it cannot run a second restart after this one.
            drive.restartTimer.stop();
            runRestart(drive.info.accountId, drive.generation);
            break;
        case RestartAction::Kind::SettleAt:
            drive.settleTimer.start(after(action.at));
            break;
        case RestartAction::Kind::GiveUp:
            announce(drive, DriveHealth::Dead, gaveUpText(action.attempts, action.text));
            // Only the first give-up is notified; later ones just update the card.
            if (action.first)
                notify(drive, gaveUpNotice(drive.info.letter.text(), drive.info.accountId, action.attempts));
            break;
        case RestartAction::Kind::NotifyBack:
            // Said once: the user knows then that drives come back by themselves.
            if (!m_remountNotified && m_actions.notify) {
                m_remountNotified = true;
                notify(drive, backNotice(drive.info.letter.text(), drive.info.accountId));
            }
            break;
        case RestartAction::Kind::NotifySignIn: {
            const QString& accountId = drive.info.accountId;
            // At most one sign-in notice per account while the set holds it.
            if (m_signInNotified.contains(accountId) || !m_actions.notify)
                break;
            m_signInNotified.insert(accountId);
            notify(drive, signInAgainNotice(accountId, providerName(vfs::AccountId::split(accountId).providerId),
                                            drive.info.letter.text()));
            break;
        }
        }
    }
}

void DriveWatchdog::announce(Drive& drive, DriveHealth health, const QString& detail) {
    {
        const std::lock_guard lock(m_mutex);
        // Stored under the lock because stateOf() reads it with the lock held.
        m_states[drive.info.accountId] = health;
    }
    if (m_actions.stateChanged)
        m_actions.stateChanged({drive.info.accountId, drive.info.letter.text(), driveHealthName(health), detail});
}

void DriveWatchdog::notify(const Drive& drive, const DriveNotice& notice) {
    if (m_actions.notify)
        m_actions.notify(drive.info.accountId, notice.title, notice.body);
}

void DriveWatchdog::checkSpace() {
    for (auto& [accountId, slot] : m_drives)
        checkSpace(*slot);
}

void DriveWatchdog::checkSpace(Drive& drive) {
    // Only a live drive is checked; a drive being restarted or given up on keeps its own reason on
    // the card.
    if (drive.policy.health() != DriveHealth::Live)
        return;
    const std::optional<qint64> freeMiB = drive.disk.newlyShort();
    // Nothing is said while newlyShort() gives no figure.
    if (!freeMiB)
        return;
    const QString text = lowDiskSpaceText(*freeMiB);
    announce(drive, DriveHealth::Live, text);
    notify(drive, lowDiskSpaceNotice(drive.info.letter.text(), text));
}

// What a look at a drive's share of its cache's disk found.
struct DriveWatchdog::ShareLook {
    QString accountId;
    quint64 generation = 0;
    bool overShare = false;
    std::optional<QDateTime> lastWrite;
    // Last write and use are filled only for a drive found over its share.
    platform::DriveUse use;
};

// Each drive's cache limit is fixed when its engine starts. When another drive's cache comes to
// share the disk, the drives mounted before it would keep limits that add up to more than the disk
// has: each of those is mounted again with its share, at a moment when that disturbs nobody.
void DriveWatchdog::checkCacheShares() {
    // One look at a time; without a remount action there is nothing to do with a finding.
    if (m_lookingAtShares || !m_actions.remount)
        return;
    struct Wanted {
        ShareLook look;
        QString cacheDir;
        QString mountPoint;
        qint64 cacheLimit = 0;
        CacheLimitSettings limits;
    };
    std::vector<Wanted> wanted;
    QStringList caches;
    for (const auto& [accountId, slot] : m_drives) {
        const WatchedDrive& info = slot->info;
        // A drive without a cache folder takes no part in sharing.
        if (info.cacheDir.isEmpty())
            continue;
        // A drive given up on has no engine, and no share: the engine driver counts it no more.
        if (slot->policy.health() != DriveHealth::Dead)
            caches << info.cacheDir;
        // An engine of an earlier run has a limit nobody knows: it keeps it.
        if (slot->policy.health() == DriveHealth::Live && !slot->policy.restartPending() && info.cacheLimit > 0)
            wanted.push_back({{accountId, slot->generation, false, {}, {}},
                              info.cacheDir,
                              info.mountPoint,
                              info.cacheLimit,
                              info.cacheLimits});
    }
    if (wanted.empty())
        return;
    m_lookingAtShares = true;
    // The caches are read through, and the processes' open files looked at: never on this thread.
    spawn([this, wanted, caches, slack = m_settings.cacheRebalanceSlack]() mutable {
        std::vector<ShareLook> looks;
        for (Wanted& drive : wanted) {
            const qint64 share = sharedCacheLimit(drive.cacheDir, caches, drive.limits).bytes;
            // With a share of 1000 MB and slack 0.1 a drive is over only above 1100 MB; a limit of
            // 1050 MB stays.
            drive.look.overShare = drive.cacheLimit > share + qint64(double(share) * slack);
            if (drive.look.overShare) {
                // The cache's last write and the drive's use are only read for drives over their
                // share.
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
        Drive* found = current(look.accountId, look.generation);
        // The drive was released or replaced during the look.
        if (!found)
            continue;
        Drive& drive = *found;
        // The drive's state may have changed while the look ran.
        if (drive.policy.restartPending() || drive.policy.health() != DriveHealth::Live)
            continue;
        if (!look.overShare) {
            // Back within its share: the disk watch's time over it starts over.
            drive.disk.withinShare();
            continue;
        }
        const std::chrono::milliseconds overFor = drive.disk.overShare(now);
        std::optional<std::chrono::milliseconds> sinceWrite;
        if (look.lastWrite)
            sinceWrite = std::chrono::milliseconds(std::max<qint64>(0, look.lastWrite->msecsTo(wallNow)));
        const CacheRemountLook remountLook{overFor, sinceWrite, look.use.inUse, look.use.writing};
        // cacheRemountDue weighs the time over the share, the quiet since the last write and
        // whether the drive is in use or being written.
        if (cacheRemountDue(remountLook, m_settings.cacheRebalanceQuiet, m_settings.cacheRebalanceWait))
            runRemount(drive);
    }
}

void DriveWatchdog::runRemount(Drive& drive) {
    // Its engine's end and its mount's going are this re-mount's doing, not trouble.
    drive.policy.remountStarted();
    // The action runs on a worker thread and its result comes back to remountDone.
    runForDrive(drive.info, drive.generation, m_actions.remount, &DriveWatchdog::remountDone);
}

void DriveWatchdog::remountDone(const QString& accountId, quint64 generation, const RestartResult& result) {
    Drive* drive = current(accountId, generation);
    if (!drive)
        return;
    if (result.kind == RestartResult::Kind::Live)
        drive->disk.withinShare();
    apply(*drive, drive->policy.remountDone(result.kind, result.text, Clock::now()), Clock::now());
}

void DriveWatchdog::stopWatching(const QString& accountId, bool byUser) {
    const auto found = m_drives.find(accountId);
    if (found == m_drives.end())
        return;
    // A newer watch of the same account has started meanwhile: the release was before it.
    if (isCurrent(accountId, found->second->generation))
        return;
    // Taken before the erase, which destroys the Drive.
    const QString letter = found->second->info.letter.text();
    // The policy's last actions are gathered before the Drive goes; only announcements are carried
    // out, directly, since apply() needs the Drive.
    const RestartActions said = found->second->policy.released(byUser);
    m_drives.erase(found);
    {
        const std::lock_guard lock(m_mutex);
        // stateOf() reports nothing for the account from now on.
        m_states.erase(accountId);
    }
    for (const RestartAction& action : said)
        if (action.kind == RestartAction::Kind::Announce && m_actions.stateChanged)
            m_actions.stateChanged({accountId, letter, driveHealthName(action.health), action.text});
    updateTimer();
}

void DriveWatchdog::engineEnded(const QString& accountId, quint64 generation) {
    Drive* found = current(accountId, generation);
    // Both must hold: the Drive of this generation still exists, and no release has come since,
    // even if its stopWatching is still queued.
    if (!found || !isCurrent(accountId, generation))
        return;
    Drive& drive = *found;
    // An engine ending while the drive is not counted as up is expected, as during a restart or
    // after a give-up.
    if (!drive.policy.isUp())
        return;
    // The log's reason for the end chooses the call: sign-in and a missing remote get their own
    // policy calls, a network fault is trouble marked offline, anything else plain trouble.
    switch (drive.log.endProblem()) {
    case EngineProblem::NeedsSignIn:
        apply(drive, drive.policy.signInRefused(signInRefusedText()), Clock::now());
        return;
    case EngineProblem::MissingRemote:
        apply(drive, drive.policy.hopeless(settingsMissingText()), Clock::now());
        return;
    case EngineProblem::Network:
        troubleFound(drive, engineStoppedText(), true);
        return;
    case EngineProblem::None:
        break;
    }
    troubleFound(drive, engineStoppedText());
}

void DriveWatchdog::readLog(Drive& drive) {
    const QStringList entries = drive.log.newEntries();
    if (entries.isEmpty())
        return;
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& entry : entries) {
        // Every entry feeds the stall detector before anything else.
        drive.stall->logEntry(entry);
        if (drive.log.refusesSignIn(entry, now)) {
            apply(drive, drive.policy.signInRefused(signInRefusedText()), Clock::now());
            // A refused sign-in ends the batch: its remaining entries are not looked at.
            return;
        }
        if (const std::optional<LogNotice> notice = logNotice(entry))
            showLogNotice(drive, *notice);
    }
}

void DriveWatchdog::showLogNotice(Drive& drive, const LogNotice& notice) {
    // Any notice but a full disk is an upload failure, cleared again in looked() once the drive
    // has nothing pending.
    drive.uploadFailureShown = !notice.fullDisk;
    // While the policy settles, the card keeps showing Restarting instead of Live.
    announce(drive, drive.policy.settling() ? DriveHealth::Restarting : DriveHealth::Live, notice.cardText);
    if (notice.fullDisk)
        notify(drive, cacheDiskFullNotice(drive.info.letter.text(), notice.cardText));
}

void DriveWatchdog::cacheOutOfSpace(const QString& accountId, bool outOfSpace) {
    const auto found = m_drives.find(accountId);
    if (found == m_drives.end() || !found->second->policy.isUp())
        return;
    Drive& drive = *found->second;
    // The flag follows the engine's word, and a notice is shown only when full is newly reported:
    // true, true, false, true gives notices on the first and the fourth.
    if (!outOfSpace || drive.outOfSpaceShown) {
        drive.outOfSpaceShown = outOfSpace;
        return;
    }
    drive.outOfSpaceShown = true;
    // The engine's figures name no file: the warning is the one its log gives for a file it cannot name.
    if (const std::optional<LogNotice> notice = logNotice(QStringLiteral("no space left on device")))
        showLogNotice(drive, *notice);
}

void DriveWatchdog::mountTableChanged() {
    for (auto& [accountId, slot] : m_drives) {
        Drive& drive = *slot;
        // An up drive whose mount the table no longer lists as ours was unmounted from outside.
        if (drive.policy.isUp() && !drive.probe->isListed())
            troubleFound(drive, unmountedOutsideText());
    }
}

void DriveWatchdog::checkNow() {
    // The network or the machine is back: what failed or waits for its next attempt may work now.
    for (auto& [accountId, slot] : m_drives)
        apply(*slot, slot->policy.resumed(), Clock::now());
    tick();
}

void DriveWatchdog::checkEvery(std::chrono::milliseconds interval) {
    m_fallbackTimer.setInterval(interval);
    // Only a look: without word from the system, a drive given up on is not tried again every time.
    connect(&m_fallbackTimer, &QTimer::timeout, this, &DriveWatchdog::tick, Qt::UniqueConnection);
    updateTimer();
}

void DriveWatchdog::tick() {
    // One look at a time; the next tick after looked() starts another.
    if (m_looking)
        return;
    const auto now = Clock::now();
    std::vector<Look> toProbe;
    std::vector<DriveProbe> probes;
    std::vector<std::pair<QString, quint64>> ended;
    for (auto& [accountId, slot] : m_drives) {
        Drive& drive = *slot;
        if (!drive.policy.isUp())
            continue;
        // Where the system gives no handle on the engine's end, it is looked for here.
        if (!drive.endWatch->isWatching() && platform::hasExited(drive.info.engine)) {
            ended.emplace_back(accountId, drive.generation);
            continue;
        }
        readLog(drive);
        // Reading the log may have changed the policy, such as on a refused sign-in.
        if (!drive.policy.isUp())
            continue;
        const std::optional<int> waiting = drive.probe->waitingRequests();
        // A writer stalled on a cache disk that was full waits for ever, though the root answers.
        if (drive.stall->isStalled() && !drive.info.cacheDir.isEmpty() &&
            drive.stall->look(cacheSpaceOf(drive.info.cacheDir).freeBytes, waiting, now)) {
            troubleFound(drive, stalledOnFullCacheText());
            continue;
        }
        // With a known zero nobody waits: the drive counts as answering without a probe; an
        // unknown count goes on to a probe.
        if (waiting && *waiting == 0) {
            drive.probe->nobodyWaits();
            drive.policy.answered(now);
            continue;
        }
        toProbe.push_back({accountId, drive.generation, {}, waiting});
        // Copies go to the thread, paired by index with toProbe, so the look touches no Drive.
        probes.push_back(*drive.probe);
    }
    for (const auto& [accountId, generation] : ended)
        engineEnded(accountId, generation);
    // Even with nothing to probe, a look is made while drives exist, so the pending counts are
    // still read.
    if (m_drives.empty())
        return;
    // A look at a hung drive takes the probe's full time, and records may be read again while the
    // engine rewrites them: never on this thread.
    m_looking = true;
    std::map<QString, QString> caches;
    for (const auto& [accountId, slot] : m_drives)
        caches[accountId] = slot->info.cacheDir;
    spawn([this, toProbe, probes, caches, counts = m_pendingCounts]() mutable {
        for (std::size_t i = 0; i < toProbe.size(); ++i)
            toProbe[i].status = probes[i].look();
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
        // The sum covers every drive watched when the look began.
        pendingFiles += files;
        // A failed upload is said until the drive has nothing left to upload.
        const auto found = m_drives.find(accountId);
        // A failed upload is cleared once its drive has nothing pending; the card is emptied only
        // if the drive is live.
        if (files == 0 && found != m_drives.end() && found->second->uploadFailureShown) {
            found->second->uploadFailureShown = false;
            if (found->second->policy.health() == DriveHealth::Live)
                announce(*found->second, DriveHealth::Live, {});
        }
    }
    // Listeners hear only changes of the total.
    if (pendingFiles != m_pendingFiles) {
        m_pendingFiles = pendingFiles;
        if (m_actions.pendingChanged)
            m_actions.pendingChanged(pendingFiles);
    }
    const auto now = Clock::now();
    for (const Look& look : looks) {
        Drive* found = current(look.accountId, look.generation);
        // Released, replaced or no longer up since the look began.
        if (!found || !found->policy.isUp())
            continue;
        Drive& drive = *found;
        switch (drive.probe->judge(look.status, look.waiting, now)) {
        case DriveProbe::Finding::Answers:
            drive.policy.answered(now);
            break;
        case DriveProbe::Finding::Nothing:
            break;
        case DriveProbe::Finding::Hung:
            troubleFound(drive, stoppedAnsweringText());
            break;
        case DriveProbe::Finding::EngineStopped:
            troubleFound(drive, engineStoppedText());
            break;
        case DriveProbe::Finding::Unmounted:
            troubleFound(drive, unmountedOutsideText());
            break;
        }
    }
}

void DriveWatchdog::troubleFound(Drive& drive, const QString& detail, bool offline) {
    // While a restart is pending, further trouble adds nothing, so one trouble leads to one
    // restart.
    if (drive.policy.restartPending())
        return;
    drive.probe->nobodyWaits();
    // The hang time and stall state start over for the next engine.
    drive.stall->reset();
    apply(drive, drive.policy.troubleFound(detail, offline, Clock::now()), Clock::now());
}

void DriveWatchdog::runRestart(const QString& accountId, quint64 generation) {
    // The drive is looked up again; a stale generation starts nothing.
    if (Drive* drive = current(accountId, generation))
        runForDrive(drive->info, generation, m_actions.restart, &DriveWatchdog::restartDone);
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
    Drive* found = current(accountId, generation);
    if (!found)
        return;
    Drive& drive = *found;
    // An engine that ended before now was not seen end: the drive was still being brought back.
    const bool engineGone =
        result.kind == RestartResult::Kind::Live && drive.policy.settling() && platform::hasExited(drive.info.engine);
    apply(drive, drive.policy.restartDone(result.kind, result.text, Clock::now(), engineGone), Clock::now());
    // Called only after the policy has learned the restart succeeded, so the engine's death counts
    // as new trouble.
    if (engineGone)
        engineEnded(accountId, generation);
}

void DriveWatchdog::updateTimer() {
    // With no drives, all timers and the mount table watch stop, and a non-zero pending total is
    // reported as 0 once.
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
    // The fallback runs only with a positive interval from checkEvery().
    if (m_fallbackTimer.interval() > 0 && !m_fallbackTimer.isActive())
        m_fallbackTimer.start();
}

std::optional<QString> DriveWatchdog::stateOf(const QString& accountId) const {
    // Locked like announce(); an unwatched account gives no value.
    const std::lock_guard lock(m_mutex);
    const auto found = m_states.find(accountId);
    if (found == m_states.end())
        return std::nullopt;
    return driveHealthName(found->second);
}

std::optional<platform::ProcessIdentity> DriveWatchdog::engineOf(const QString& accountId) const {
    // Unlike stateOf(), reads m_drives without the lock.
    const auto found = m_drives.find(accountId);
    if (found == m_drives.end())
        return std::nullopt;
    return found->second->info.engine;
}

} // namespace halvora::vfs::rclone
