#include "vfs/rclone/RestartPolicy.h"

#include <algorithm>

namespace halvora::vfs::rclone {

QString driveHealthName(DriveHealth health) {
    switch (health) {
    case DriveHealth::Live:
        return QStringLiteral("live");
    case DriveHealth::Restarting:
        return QStringLiteral("restarting");
    case DriveHealth::Dead:
        return QStringLiteral("dead");
    case DriveHealth::NeedsSignIn:
        return QStringLiteral("needs-sign-in");
    case DriveHealth::Stopped:
        break;
    }
    return QStringLiteral("stopped");
}

RestartPolicy::RestartPolicy(RestartRules rules)
    : m_rules(rules)
    , m_nextDelay(rules.firstRestartDelay) {}

bool RestartPolicy::isUp() const {
    return !m_pending && (m_health == DriveHealth::Live || m_settling);
}

void RestartPolicy::setHealth(DriveHealth health, const QString& text, RestartActions& actions) {
    // A working drive is said to work once.
    if (m_health == health && health == DriveHealth::Live)
        return;
    if (health != DriveHealth::Restarting) {
        m_settling = false;
        m_settleWaiting = false;
    }
    m_health = health;
    actions.push_back({RestartAction::Kind::Announce, health, text});
}

RestartActions RestartPolicy::mounted(Clock::time_point now) {
    RestartActions actions;
    // Mounted by the attempt that runs rather than by the user: it is not back until it has settled.
    const bool restarted = m_pending && !m_remounting;
    m_remounting = false;
    // A drive given up on starts afresh when the user mounts it.
    if (m_health == DriveHealth::Dead || m_health == DriveHealth::NeedsSignIn)
        m_nextDelay = m_rules.firstRestartDelay;
    if (!restarted) {
        m_failures = 0;
        m_givenUp = false;
    }
    m_upSince = now;
    if (!restarted) {
        setHealth(DriveHealth::Live, {}, actions);
        return actions;
    }
    if (m_health != DriveHealth::Restarting)
        setHealth(DriveHealth::Restarting, {}, actions);
    m_settling = true;
    m_settleWaiting = true;
    actions.push_back({RestartAction::Kind::SettleAt, DriveHealth::Restarting, {}, now + m_rules.healthyReset});
    return actions;
}

void RestartPolicy::answered(Clock::time_point now) {
    // Up and answering since long enough: the next trouble is a new one, and waits the first time.
    if (isUp() && now - m_upSince >= m_rules.healthyReset)
        m_nextDelay = m_rules.firstRestartDelay;
}

RestartActions RestartPolicy::troubleFound(const QString& text, bool offline, Clock::time_point now) {
    RestartActions actions;
    // A drive that is not up is being dealt with already.
    if (!isUp())
        return actions;
    // Trouble before the drive settled: the attempt that brought it back failed after all.
    if (m_settling) {
        m_settling = false;
        m_settleWaiting = false;
        if (attemptFailed(text, offline, actions))
            return actions;
    }
    setHealth(DriveHealth::Restarting, text, actions);
    scheduleRestart(now, actions);
    return actions;
}

RestartActions RestartPolicy::signInRefused(const QString& text) {
    RestartActions actions;
    if (!isUp())
        return actions;
    setHealth(DriveHealth::NeedsSignIn, text, actions);
    actions.push_back({RestartAction::Kind::NotifySignIn, DriveHealth::NeedsSignIn, text});
    return actions;
}

RestartActions RestartPolicy::hopeless(const QString& text) {
    RestartActions actions;
    if (isUp())
        setHealth(DriveHealth::Dead, text, actions);
    return actions;
}

RestartActions RestartPolicy::restartDue() {
    if (!m_waiting)
        return {};
    m_waiting = false;
    return {{RestartAction::Kind::RestartNow, DriveHealth::Restarting}};
}

RestartActions RestartPolicy::settleDue() {
    RestartActions actions;
    if (!m_settleWaiting)
        return actions;
    m_settleWaiting = false;
    // Still up, and up for the whole time: it works again. One that is being brought back once more
    // settles when that attempt is done.
    if (isUp())
        settle(actions);
    return actions;
}

RestartActions RestartPolicy::restartDone(Outcome outcome, const QString& text, Clock::time_point now,
                                          bool engineGone) {
    RestartActions actions;
    m_pending = false;
    m_waiting = false;
    switch (outcome) {
    case Outcome::Live:
        // An engine that ended before now was not seen end: the drive was still being brought back.
        if (m_settling && engineGone)
            break;
        // Its mount started the wait for it to settle; one that is over already settles it now.
        if (m_health == DriveHealth::Restarting && !m_settleWaiting)
            settle(actions);
        break;
    case Outcome::Failed:
    case Outcome::Offline:
        if (attemptFailed(text, outcome == Outcome::Offline, actions))
            break;
        setHealth(DriveHealth::Restarting, text, actions);
        scheduleRestart(now, actions);
        break;
    case Outcome::NeedsSignIn:
        setHealth(DriveHealth::NeedsSignIn, text, actions);
        actions.push_back({RestartAction::Kind::NotifySignIn, DriveHealth::NeedsSignIn, text});
        break;
    case Outcome::Hopeless:
        setHealth(DriveHealth::Dead, text, actions);
        break;
    case Outcome::Cancelled:
        break;
    }
    return actions;
}

void RestartPolicy::remountStarted() {
    m_pending = true;
    m_remounting = true;
}

RestartActions RestartPolicy::remountDone(Outcome outcome, const QString& text, Clock::time_point now) {
    m_remounting = false;
    switch (outcome) {
    case Outcome::Live:
    case Outcome::Cancelled:
        // Mounted again, or left as it was (a file was open for writing): it works as before.
        m_pending = false;
        return {};
    default:
        // The drive went down and did not come back: that is a restart's to deal with.
        return restartDone(outcome, text, now);
    }
}

RestartActions RestartPolicy::resumed() {
    RestartActions actions;
    const bool waiting = m_pending && m_waiting;
    const bool gaveUp = !m_pending && m_givenUp && m_health == DriveHealth::Dead;
    if (!waiting && !gaveUp)
        return actions;
    m_waiting = false;
    m_pending = true;
    if (gaveUp)
        setHealth(DriveHealth::Restarting, {}, actions);
    actions.push_back({RestartAction::Kind::RestartNow, DriveHealth::Restarting});
    return actions;
}

RestartActions RestartPolicy::released(bool byUser) {
    m_pending = false;
    m_waiting = false;
    m_settling = false;
    m_settleWaiting = false;
    if (!byUser)
        return {};
    m_health = DriveHealth::Stopped;
    return {{RestartAction::Kind::Announce, DriveHealth::Stopped}};
}

bool RestartPolicy::attemptFailed(const QString& text, bool offline, RestartActions& actions) {
    // Without network every attempt fails, however long it takes: wait the longest instead of
    // giving up, until the network comes back.
    if (offline) {
        m_nextDelay = m_rules.maxRestartDelay;
        return false;
    }
    ++m_failures;
    if (m_failures < m_rules.maxRestartAttempts)
        return false;
    m_health = DriveHealth::Dead;
    m_settling = false;
    m_settleWaiting = false;
    // Said once: tries after a resume or a reconnection that fail again say nothing new.
    actions.push_back({RestartAction::Kind::GiveUp, DriveHealth::Dead, text, {}, m_failures, !m_givenUp});
    m_givenUp = true;
    return true;
}

void RestartPolicy::scheduleRestart(Clock::time_point now, RestartActions& actions) {
    m_pending = true;
    m_waiting = true;
    const std::chrono::milliseconds delay = m_nextDelay;
    m_nextDelay = std::min(m_nextDelay * 2, m_rules.maxRestartDelay);
    actions.push_back({RestartAction::Kind::RestartAt, DriveHealth::Restarting, {}, now + delay});
}

void RestartPolicy::settle(RestartActions& actions) {
    m_failures = 0;
    m_givenUp = false;
    m_nextDelay = m_rules.firstRestartDelay;
    setHealth(DriveHealth::Live, {}, actions);
    actions.push_back({RestartAction::Kind::NotifyBack, DriveHealth::Live});
}

} // namespace halvora::vfs::rclone
