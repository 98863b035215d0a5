#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include "platform/DriveWatch.h"
#include "platform/MountPoints.h"
#include "vfs/Failure.h"
#include "vfs/rclone/CacheLimit.h"
#include "vfs/rclone/DriveHealthTexts.h"
#include "vfs/rclone/MountObserver.h"
#include "vfs/rclone/PendingCount.h"
#include "vfs/rclone/RestartPolicy.h"

namespace halvora::platform {
class MountTableWatch;
class ProcessEndWatch;
} // namespace halvora::platform

namespace halvora::vfs::rclone {

struct LogNotice;

/// How drives are watched and brought back. Defaults are the product's; tests shorten them. How long a
/// look at a drive's root may take, and the space kept free on its cache's disk (less than that gets
/// a warning; its limit is checked against its share every spaceCheckInterval), are the drive's own,
/// as the engine driver mounted it (WatchedDrive).
struct WatchdogSettings {
    /// How often the kernel's count of requests waiting on each drive is read (one small read, no
    /// look at the drive); where it cannot be read, the drive's root is looked at instead.
    std::chrono::milliseconds hangCheckInterval{10000};
    /// How long looks at the root must fail in a row, with requests waiting, before a drive is hung.
    std::chrono::milliseconds hangTimeout{30000};
    /// Where the kernel's FUSE control files are read (each drive's count of waiting requests);
    /// where they are missing, the drive's root is looked at instead.
    QString fuseControlDir = platform::kFuseControlDir;
    /// The wait before the first attempt to bring a drive back; it doubles with each attempt.
    std::chrono::milliseconds firstRestartDelay{1000};
    std::chrono::milliseconds maxRestartDelay{300000};
    /// A drive brought back counts as working once it has stayed up this long: until then it is
    /// still "restarting", its failed attempts keep counting and its waits keep growing; after it
    /// they start again from the first.
    std::chrono::milliseconds healthyReset{60000};
    /// Failed attempts in a row after which a drive is left dead until the user mounts it, the system
    /// resumes or the network comes back. Attempts that failed for want of network do not count: the
    /// drive waits the longest time between them instead.
    int maxRestartAttempts = 8;
    /// So many "401" answers of the provider within the window mean the sign-in is gone.
    int unauthorizedLimit = 3;
    std::chrono::milliseconds unauthorizedWindow{60000};
    /// How often the free space of the caches' disks is checked while drives are mounted.
    std::chrono::milliseconds spaceCheckInterval{30000};
    /// How long a drive whose writer the engine stalled on a full cache disk is left, once that disk
    /// has free space again, before it counts as hung.
    std::chrono::milliseconds stallGrace{60000};
    /// What counts as free space again on such a disk.
    qint64 stallFreeBytes = 1 << 20;
    /// A drive whose engine's cache limit is above its share of the disk (another drive joined it)
    /// is mounted again once nothing was written to its cache for this long and nothing on it is
    /// open...
    std::chrono::milliseconds cacheRebalanceQuiet{60000};
    /// ...or, in use or not, once it has been over its share for this long; never while a file on
    /// it is open for writing.
    std::chrono::milliseconds cacheRebalanceWait{600000};
    /// Over its share means above it by more than this part of the share: free space comes and goes,
    /// and a drive is not mounted again for a little of it.
    double cacheRebalanceSlack = 0.1;
};

/// The states of a drive as the page is told them ("drive-state").
namespace drive_state {
inline const QString live = QStringLiteral("live");
inline const QString restarting = QStringLiteral("restarting");
inline const QString dead = QStringLiteral("dead");
inline const QString needsSignIn = QStringLiteral("needs-sign-in");
inline const QString stopped = QStringLiteral("stopped");
} // namespace drive_state

struct DriveStateEvent {
    QString accountId;
    QString letter;
    QString state;
    /// Why, in words for the user; empty for a drive that is fine.
    QString detail;
};

/// How an attempt to bring a drive back ended.
struct RestartResult {
    /// Live, Failed (it may work another time), Offline, NeedsSignIn, Hopeless (it cannot work
    /// without the user: a missing remote or file-system layer), Cancelled (the drive was released
    /// meanwhile: nothing was done).
    using Kind = RestartPolicy::Outcome;
    Kind kind = Kind::Failed;
    QString text;
};

/// What a failure to mount a drive again means for bringing it back.
RestartResult::Kind restartKindOf(vfs::FailureKind kind);

/// What the watchdog does through the rest of the application.
struct WatchdogActions {
    /// Brings a drive back; runs on a thread of its own and may take long. It must hold the engine
    /// driver's lock while it works, and ask stillWanted() under it first.
    std::function<RestartResult(const WatchedDrive& drive, const std::function<bool()>& stillWanted)> restart;
    /// A drive's state changed (on the watchdog's thread).
    std::function<void(const DriveStateEvent& event)> stateChanged;
    /// A notification for the user (on the watchdog's thread; must not block).
    std::function<void(const QString& accountId, const QString& title, const QString& body)> notify;
    /// How many files of the watched drives wait to be uploaded, when that changed.
    std::function<void(int files)> pendingChanged;
    /// Mounts a live drive again with its share of its cache's disk, keeping its cache, as restart
    /// does; Cancelled when a file on it was open for writing. Null: drives keep their limits.
    std::function<RestartResult(const WatchedDrive& drive, const std::function<bool()>& stillWanted)> remount;
};

/// Watches every drive whose engine this application runs: its engine's end (without polling), the
/// system's mount table, and, every hangCheckInterval, whether requests wait on it. A drive whose
/// engine ended, whose mount is gone or answers "not connected", or whose root has not answered for
/// hangTimeout while requests wait, is brought back, with growing waits between attempts; never
/// after a refused sign-in or a missing remote. Lives on the thread that made it, which runs an
/// event loop; mounted() and released() may be called from any thread.
class DriveWatchdog : public QObject, public MountObserver {
    Q_OBJECT
public:
    DriveWatchdog(WatchdogSettings settings, WatchdogActions actions, QObject* parent = nullptr);
    ~DriveWatchdog() override;

    /// Sets what the watchdog does through the rest of the application (before drives come and go
    /// in earnest: the first ones may be mounted while the application is assembled).
    void setActions(WatchdogActions actions) { m_actions = std::move(actions); }

    void mounted(const WatchedDrive& drive) override;
    void released(const QString& accountId, bool byUser) override;

    /// Looks at every watched drive at once, as the periodic check does, and tries again at once
    /// every drive that waits to be brought back or was given up (after a resume or when the network
    /// comes back).
    void checkNow();

    /// Where the system does not tell of resumes and of the network coming back: looks at every
    /// watched drive this often while drives are watched (without the tries again of checkNow()).
    void checkEvery(std::chrono::milliseconds interval);

    /// The state of a watched drive; nothing for one not watched. Any thread may ask.
    std::optional<QString> stateOf(const QString& accountId) const;
    /// The engine watched for a drive.
    std::optional<platform::ProcessIdentity> engineOf(const QString& accountId) const;
    /// What the drive's engine says of its cache's disk, when somebody asks it: a full disk shows the
    /// full-disk warning, as the engine's log does, once until the disk has room again.
    void cacheOutOfSpace(const QString& accountId, bool outOfSpace);

    /// How many drives are watched.
    int watchedCount() const { return int(m_drives.size()); }
    /// The kept counts of files waiting to be uploaded, which the watchdog keeps up to date for the
    /// watched drives; anyone may ask them, from any thread.
    std::shared_ptr<PendingCounts> pendingCounts() const { return m_pendingCounts; }

private:
    struct Drive;
    struct Look {
        QString accountId;
        quint64 generation = 0;
        platform::MountStatus status;
        std::optional<int> waiting;
    };

    bool isCurrent(const QString& accountId, quint64 generation) const;
    Drive* current(const QString& accountId, quint64 generation);
    void startWatching(const WatchedDrive& drive, quint64 generation);
    void stopWatching(const QString& accountId, bool byUser);
    /// Does what the drive's policy wants done.
    void apply(Drive& drive, const RestartActions& actions, std::chrono::steady_clock::time_point now);
    /// Tells the page the drive's health, for this reason.
    void announce(Drive& drive, DriveHealth health, const QString& detail);
    void notify(const Drive& drive, const DriveNotice& notice);
    void readLog(Drive& drive);
    void showLogNotice(Drive& drive, const LogNotice& notice);
    void engineEnded(const QString& accountId, quint64 generation);
    void mountTableChanged();
    void tick();
    void looked(const std::vector<Look>& looks, const std::map<QString, int>& pending);
    void troubleFound(Drive& drive, const QString& detail, bool offline = false);
    void runRestart(const QString& accountId, quint64 generation);
    using DriveAction = std::function<RestartResult(const WatchedDrive&, const std::function<bool()>&)>;
    /// Runs a restart or a re-mount on a thread of its own and hands its result to done on this
    /// thread; without the action, done hears at once that nothing was done.
    void runForDrive(const WatchedDrive& info, quint64 generation, const DriveAction& action,
                     void (DriveWatchdog::*done)(const QString&, quint64, const RestartResult&));
    void restartDone(const QString& accountId, quint64 generation, const RestartResult& result);
    void updateTimer();
    void checkSpace();
    void checkSpace(Drive& drive);
    struct ShareLook;
    void checkCacheShares();
    void cacheSharesLooked(const std::vector<ShareLook>& looks);
    void runRemount(Drive& drive);
    void remountDone(const QString& accountId, quint64 generation, const RestartResult& result);
    void spawn(std::function<void()> work);

    WatchdogSettings m_settings;
    WatchdogActions m_actions;
    // Which accounts are watched, and under which generation, for every thread: a released drive's
    // late events and restarts are told apart by it.
    mutable std::mutex m_mutex;
    std::map<QString, quint64> m_generations;
    // The watched drives' health, as last announced, for questions from other threads.
    std::map<QString, DriveHealth> m_states;
    quint64 m_nextGeneration = 1;
    // The rest belongs to the watchdog's thread.
    std::map<QString, std::unique_ptr<Drive>> m_drives;
    std::unique_ptr<platform::MountTableWatch> m_mountTable;
    QTimer m_hangTimer;
    QTimer m_spaceTimer;
    QTimer m_fallbackTimer;
    bool m_looking = false;
    bool m_lookingAtShares = false;
    bool m_remountNotified = false;
    int m_pendingFiles = 0;
    std::shared_ptr<PendingCounts> m_pendingCounts = std::make_shared<PendingCounts>();
    QSet<QString> m_signInNotified;
    struct Workers;
    std::unique_ptr<Workers> m_workers;
};

} // namespace halvora::vfs::rclone
