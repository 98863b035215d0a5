#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include <QString>

namespace halvora::vfs::rclone {

/// The health of a watched drive, as the page is told it.
enum class DriveHealth {
    Live,
    /// Being brought back, or brought back and not yet up long enough to count as working.
    Restarting,
    /// Given up on: only the user (or a resume, or the network coming back) brings it back.
    Dead,
    NeedsSignIn,
    /// Taken down by the user.
    Stopped,
};

/// The page's name of a health ("live", "restarting", "dead", "needs-sign-in", "stopped").
QString driveHealthName(DriveHealth health);

/// When a drive is brought back and when it is given up on. Defaults are the product's.
struct RestartRules {
    /// The wait before the first attempt to bring a drive back; it doubles with each attempt.
    std::chrono::milliseconds firstRestartDelay{1000};
    std::chrono::milliseconds maxRestartDelay{300000};
    /// A drive brought back counts as working once it has stayed up this long.
    std::chrono::milliseconds healthyReset{60000};
    /// Failed attempts in a row after which a drive is given up on; attempts that failed for want of
    /// network do not count.
    int maxRestartAttempts = 8;
};

/// What the policy wants done.
struct RestartAction {
    enum class Kind {
        /// The drive's health is now `health`, for `text` (empty: no reason to give).
        Announce,
        /// Bring the drive back at `at`; then tell restartDue().
        RestartAt,
        /// Bring the drive back now; then tell restartDone().
        RestartNow,
        /// The drive brought back counts as working at `at`, if it is still up: tell settleDue() then.
        SettleAt,
        /// The drive is dead after `attempts` failed attempts, the last for `text`; `first`: the
        /// first time since it last worked, which the user is told of.
        GiveUp,
        /// Tell the user that the drive brought back works again.
        NotifyBack,
        /// Tell the user that the provider refused the sign-in (the drive needs it, announced before).
        NotifySignIn,
    };
    Kind kind = Kind::Announce;
    DriveHealth health = DriveHealth::Live;
    QString text{};
    std::chrono::steady_clock::time_point at{};
    int attempts = 0;
    bool first = false;
};
using RestartActions = std::vector<RestartAction>;

/// The rules of one watched drive's life: when trouble brings it back, how long it waits between
/// attempts, when an attempt counts as failed, when it is given up on and what tries again. Events
/// and the time in, actions out: no timer, no thread, no engine.
class RestartPolicy {
public:
    using Clock = std::chrono::steady_clock;

    /// A drive before its first mount: it has no health yet.
    explicit RestartPolicy(RestartRules rules = {});

    /// The drive is mounted and answers: by the user, or by the restart that runs.
    RestartActions mounted(Clock::time_point now);
    /// The drive's root answered, or nobody waits on it: the drive works.
    void answered(Clock::time_point now);
    /// The drive is in trouble (its engine ended, its mount went, it hangs): bring it back. offline:
    /// for want of network, which never counts toward giving up.
    RestartActions troubleFound(const QString& text, bool offline, Clock::time_point now);
    /// The provider refused the account's sign-in.
    RestartActions signInRefused(const QString& text);
    /// The drive cannot work without the user (its settings or the file-system driver are missing).
    RestartActions hopeless(const QString& text);
    /// The time of a RestartAt came.
    RestartActions restartDue();
    /// The time of a SettleAt came.
    RestartActions settleDue();

    /// How an attempt to bring the drive back ended.
    enum class Outcome {
        Live,
        /// It may work another time.
        Failed,
        /// The network is away.
        Offline,
        NeedsSignIn,
        Hopeless,
        /// Nothing was done.
        Cancelled,
    };
    /// An attempt ended. engineGone: it brought the drive back, but the new engine has ended since,
    /// before its end was seen; that end is to be told next, as trouble of a drive that is up.
    RestartActions restartDone(Outcome outcome, const QString& text, Clock::time_point now, bool engineGone = false);

    /// A re-mount of a working drive starts (to change how it was mounted): its end and its mount
    /// are not trouble.
    void remountStarted();
    RestartActions remountDone(Outcome outcome, const QString& text, Clock::time_point now);

    /// The system resumed or the network came back: a drive that waits for its next attempt, or was
    /// given up on, is tried again now.
    RestartActions resumed();
    /// The drive is no longer watched; byUser: the user took it down.
    RestartActions released(bool byUser);

    /// Nothing before the first mount.
    std::optional<DriveHealth> health() const { return m_health; }
    /// Mounted and watched for trouble: working, or brought back and not yet settled.
    bool isUp() const;
    /// An attempt (or a re-mount) waits for its time or runs.
    bool restartPending() const { return m_pending; }
    /// Brought back and not yet up long enough to count as working.
    bool settling() const { return m_settling; }

private:
    void setHealth(DriveHealth health, const QString& text, RestartActions& actions);
    bool attemptFailed(const QString& text, bool offline, RestartActions& actions);
    void scheduleRestart(Clock::time_point now, RestartActions& actions);
    void settle(RestartActions& actions);

    RestartRules m_rules;
    std::optional<DriveHealth> m_health;
    int m_failures = 0;
    std::chrono::milliseconds m_nextDelay;
    Clock::time_point m_upSince{};
    bool m_pending = false;
    // The pending attempt waits for its time (a RestartAt not yet due).
    bool m_waiting = false;
    bool m_remounting = false;
    bool m_settling = false;
    // A SettleAt is not yet due.
    bool m_settleWaiting = false;
    bool m_givenUp = false;
};

} // namespace halvora::vfs::rclone
