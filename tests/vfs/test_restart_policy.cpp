// When a watched drive is brought back, how long it waits, when it is given up on and what tries it
// again: event sequences in, the actions and the drive's health out. No engine, no mount, no sleep.

#include <vector>

#include <QTest>

#include "TestEnvironment.h"
#include "vfs/rclone/RestartPolicy.h"

using namespace halvora::vfs::rclone;
using namespace std::chrono_literals;

namespace {

// One event at a time (milliseconds from the start) and the actions it must give, written as
// actionText() writes them. Events: "mount", "answer", "trouble <why>", "offline <why>", "refused",
// "hopeless", "due", "settle", "done <outcome>" (live, failed, offline, sign-in, hopeless, cancelled;
// "done live gone": its engine ended since), "remount", "remounted <outcome>", "resume", "unmount",
// "release".
struct Step {
    // Milliseconds after `start` at which the event happens. `apply` turns it into the `now`
    // handed to the policy, and the expected `restart at` and `settle at` times are counted on the
    // same scale.
    int at = 0;
    QString event;
    // Each rendered action the event must give, in order. An empty list means the event must give
    // no action at all, and the test checks that too.
    QStringList actions{};
};

using Clock = RestartPolicy::Clock;
// A default-constructed time point, the clock's epoch. Step times are added to it and action times
// are measured back from it, so a restart planned 110 ms in prints as `restart at 110`.
const Clock::time_point start{};

// Turns an absolute time from an action back into whole milliseconds after `start`.
// `duration_cast` truncates, so any fraction of a millisecond is dropped.
int msecsOf(Clock::time_point at) {
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(at - start).count());
}

// Renders one action as the text the steps expect. For example, an `Announce` with health
// restarting and text "ended" gives "restarting: ended". With empty text it gives only the health
// name, such as "live". Every expected action in the data rows relies on this exact wording.
QString actionText(const RestartAction& action) {
    using Kind = RestartAction::Kind;
    switch (action.kind) {
    case Kind::Announce:
        return driveHealthName(action.health) + (action.text.isEmpty() ? QString() : ": " + action.text);
    case Kind::RestartAt:
        return QStringLiteral("restart at %1").arg(msecsOf(action.at));
    case Kind::RestartNow:
        return QStringLiteral("restart now");
    case Kind::SettleAt:
        return QStringLiteral("settle at %1").arg(msecsOf(action.at));
    case Kind::GiveUp:
        // Both %2 and %3 are filled in one multi-argument `arg` call, so a "%" inside the reason
        // cannot be substituted again. `first` adds " (tell)", as in "give up after 4: failed
        // (tell)".
        return QStringLiteral("give up after %1: %2%3")
            .arg(action.attempts)
            .arg(action.text, action.first ? " (tell)" : "");
    case Kind::NotifyBack:
        return QStringLiteral("tell back");
    case Kind::NotifySignIn:
        return QStringLiteral("tell sign-in");
    }
    // Reached only for a kind value outside the listed cases; it renders as an empty string.
    return {};
}

// Maps the second word of "done" and "remounted" events to an outcome. Any other word, including
// "failed" and an absent word, becomes `Failed`.
RestartPolicy::Outcome outcomeOf(const QString& word) {
    using Outcome = RestartPolicy::Outcome;
    if (word == "live")
        return Outcome::Live;
    if (word == "offline")
        return Outcome::Offline;
    if (word == "sign-in")
        return Outcome::NeedsSignIn;
    if (word == "hopeless")
        return Outcome::Hopeless;
    if (word == "cancelled")
        return Outcome::Cancelled;
    return Outcome::Failed;
}

// Splits the event into a verb and an optional reason, stamps it with the step's time and calls
// the matching policy method. Events that return nothing from the policy ("answer", "remount")
// yield an empty action list.
RestartActions apply(RestartPolicy& policy, const Step& step) {
    const QStringList words = step.event.split(u' ');
    const QString& verb = words.first();
    // `value(1)` gives an empty string when the event has no second word, so the reason is empty
    // rather than out of range.
    const QString why = words.value(1);
    const Clock::time_point now = start + std::chrono::milliseconds(step.at);
    if (verb == "mount")
        return policy.mounted(now);
    if (verb == "answer") {
        policy.answered(now);
        return {};
    }
    if (verb == "trouble" || verb == "offline")
        return policy.troubleFound(why, verb == "offline", now);
    if (verb == "refused")
        return policy.signInRefused(verb);
    if (verb == "hopeless")
        return policy.hopeless(verb);
    if (verb == "due")
        return policy.restartDue();
    if (verb == "settle")
        return policy.settleDue();
    if (verb == "done")
        return policy.restartDone(outcomeOf(why), why, now, words.value(2) == "gone");
    if (verb == "remount") {
        policy.remountStarted();
        return {};
    }
    if (verb == "remounted")
        return policy.remountDone(outcomeOf(why), why, now);
    if (verb == "resume")
        return policy.resumed();
    // "unmount" passes true and is expected to announce "stopped". "release" passes false and is
    // expected to say nothing while the drive stays live.
    if (verb == "unmount" || verb == "release")
        return policy.released(verb == "unmount");
    // An event the table does not know stops the whole run, so a mistyped step cannot pass
    // silently. `qFatal` does not return, so no value follows.
    qFatal("unknown event %s", qPrintable(step.event));
}

// Short times: a first wait of 100 ms that doubles up to 300 ms, settled after 1 s, given up on after
// the fourth failed attempt in a row.
RestartRules rules() {
    RestartRules rules;
    // Successive waits are 100, 200 and then 300 ms, because doubling 200 would give 400 and the
    // 300 ms limit caps it.
    rules.firstRestartDelay = 100ms;
    rules.maxRestartDelay = 300ms;
    // A drive brought back must stay up this long, 1000 ms, before it counts as working again and
    // its wait and failure count start over.
    rules.healthyReset = 1000ms;
    // Giving up happens on the fourth consecutive failure, as in `givenUp`, where the attempt done
    // at 1100 is the fourth.
    rules.maxRestartAttempts = 4;
    return rules;
}

// A drive mounted by the user at 0 whose engine ended at 10: its first attempt is due at 110.
std::vector<Step> endedOnce() {
    // The trouble at 10 plus the first wait of 100 gives 110.
    return {{0, "mount", {"live"}}, {10, "trouble ended", {"restarting: ended", "restart at 110"}}};
}

// ...and that attempt runs and fails; the next one is due 200 ms after it failed.
std::vector<Step> failedOnce() {
    std::vector<Step> steps = endedOnce();
    steps.push_back({110, "due", {"restart now"}});
    // The attempt fails at 150 and the wait doubles to 200, giving 150 + 200 = 350.
    steps.push_back({150, "done failed", {"restarting: failed", "restart at 350"}});
    return steps;
}

// ...until the fourth attempt in a row fails and the drive is given up on (and the user told).
std::vector<Step> givenUp() {
    std::vector<Step> steps = failedOnce();
    // The waits are now capped at 300: fail at 400 gives 700, and fail at 750 gives 1050. The fail
    // at 1100 is the fourth in a row, so no further restart is planned.
    steps.insert(steps.end(), {{350, "due", {"restart now"}},
                               {400, "done failed", {"restarting: failed", "restart at 700"}},
                               {700, "due", {"restart now"}},
                               {750, "done failed", {"restarting: failed", "restart at 1050"}},
                               {1050, "due", {"restart now"}},
                               {1100, "done failed", {"give up after 4: failed (tell)"}}});
    return steps;
}

// ...brought back by an attempt that mounts it at 150: it settles at 1150 unless trouble comes first.
std::vector<Step> settling() {
    std::vector<Step> steps = endedOnce();
    // The mount at 150 plus `healthyReset` of 1000 gives a settle time of 1150. "done live" at 160
    // must give no action, because the drive has not settled yet.
    steps.insert(steps.end(), {{110, "due", {"restart now"}}, {150, "mount", {"settle at 1150"}}, {160, "done live"}});
    return steps;
}

// Joins two step sequences. `first` is taken by value so the shared builders stay untouched and
// each row gets its own list.
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

} // namespace

// Registers the step list with Qt's meta-type system so `addColumn` and `QFETCH` can carry it.
Q_DECLARE_METATYPE(std::vector<Step>)

class TestRestartPolicy : public QObject {
    Q_OBJECT

private slots:
    // Each row is a sequence of events with the actions each must give, plus the drive health
    // expected after the last one.
    void followsTheRules_data() {
        QTest::addColumn<std::vector<Step>>("steps");
        QTest::addColumn<QString>("health");

        QTest::newRow("brought back, it counts as working once settled")
            << settling() + std::vector<Step>{{1150, "settle", {"live", "tell back"}}} << "live";
        QTest::newRow("a settled drive starts again from the first wait")
            << settling() + std::vector<Step>{{1150, "settle", {"live", "tell back"}},
                                              {2000, "trouble hung", {"restarting: hung", "restart at 2100"}}}
            << "restarting";
        // Trouble at 500 comes before the 1150 settle, so it counts as a failed attempt. The wait
        // doubles to 200, giving 700, and the stale settle later gives nothing.
        QTest::newRow("trouble before it settled is a failed attempt, and the wait grows")
            << settling() +
                   std::vector<Step>{{500, "trouble gone", {"restarting: gone", "restart at 700"}}, {1150, "settle"}}
            << "restarting";
        // The settle at 1150 arrives while the attempt is still running and gives nothing. The
        // drive is announced live only when the attempt reports done at 1200.
        QTest::newRow("the settle time passed while an attempt ran: settled when it is done")
            << endedOnce() + std::vector<Step>{{110, "due", {"restart now"}},
                                               {150, "mount", {"settle at 1150"}},
                                               {1150, "settle"},
                                               {1200, "done live", {"live", "tell back"}}}
            << "live";
        // The engine that was brought back has ended, so its trouble is treated as a second
        // failure. The wait is 200 and 160 + 200 = 360.
        QTest::newRow("brought back, but its engine ended before it was seen: that end is an attempt failed")
            << endedOnce() + std::vector<Step>{{110, "due", {"restart now"}},
                                               {150, "mount", {"settle at 1150"}},
                                               {160, "done live gone"},
                                               {160, "trouble ended", {"restarting: ended", "restart at 360"}}}
            << "restarting";

        QTest::newRow("the waits double up to the longest")
            << failedOnce() + std::vector<Step>{{350, "due", {"restart now"}},
                                                {400, "done failed", {"restarting: failed", "restart at 700"}},
                                                {700, "due", {"restart now"}},
                                                {750, "done failed", {"restarting: failed", "restart at 1050"}}}
            << "restarting";
        QTest::newRow("given up after the last attempt, and told once") << givenUp() << "dead";
        // Once the drive is given up on, neither new trouble nor a stale restart time produces any
        // action.
        QTest::newRow("given up, then the trouble of a dead drive is nobody's")
            << givenUp() + std::vector<Step>{{1200, "trouble hung"}, {1200, "due"}} << "dead";
        // The resume's attempt counts on from the previous four, so its failure gives up "after
        // 5". No " (tell)" is added because the user was already told.
        QTest::newRow("a resume tries a drive given up on again, and failing again it is not told again")
            << givenUp() + std::vector<Step>{{2000, "resume", {"restarting", "restart now"}},
                                             {2100, "done failed", {"give up after 5: failed"}}}
            << "dead";
        QTest::newRow("a resume that brings it back: settled, it may be given up on and told again")
            << givenUp() + std::vector<Step>{{2000, "resume", {"restarting", "restart now"}},
                                             {2050, "mount", {"settle at 3050"}},
                                             {2100, "done live"},
                                             {3050, "settle", {"live", "tell back"}}}
            << "live";
        // A user mount resets the history: trouble at 2500 waits only the first 100 ms.
        QTest::newRow("the user mounts a drive given up on: it starts afresh")
            << givenUp() + std::vector<Step>{{2000, "mount", {"live"}},
                                             {2500, "trouble hung", {"restarting: hung", "restart at 2600"}}}
            << "restarting";

        // Six offline failures, more than the four allowed, each at 150 + 400·n. Each one waits
        // the full 300 ms and is due at its time + 300, and none leads to giving up.
        std::vector<Step> offline = endedOnce() + std::vector<Step>{{110, "due", {"restart now"}}};
        for (int attempt = 0; attempt < 6; ++attempt) {
            const int at = 150 + attempt * 400;
            offline.push_back(
                {at, "done offline", {"restarting: offline", QStringLiteral("restart at %1").arg(at + 300)}});
            offline.push_back({at + 300, "due", {"restart now"}});
        }
        QTest::newRow("failures for want of network never count, and wait the longest") << offline << "restarting";
        // An offline end after being brought back still waits the longest: 500 + 300 = 800.
        QTest::newRow("an engine that ended for want of network, brought back, ends again")
            << settling() + std::vector<Step>{{500, "offline ended", {"restarting: ended", "restart at 800"}}}
            << "restarting";
        // The resume at 50 restarts at once, so the restart planned for 110 must then give
        // nothing.
        QTest::newRow("a resume tries a waiting drive at once; its old time passes unused")
            << endedOnce() + std::vector<Step>{{50, "resume", {"restart now"}}, {110, "due"}} << "restarting";
        QTest::newRow("a resume with nothing to try does nothing")
            << std::vector<Step>{{0, "mount", {"live"}}, {10, "resume"}} << "live";
        QTest::newRow("a resume does not try an attempt that runs")
            << endedOnce() + std::vector<Step>{{110, "due", {"restart now"}}, {120, "resume"}} << "restarting";

        // An answer at 1400 comes only 900 ms after the mount at 500, short of the 1000 ms settle
        // time, so the grown wait stays. The next wait is 400 capped to 300, and 1450 + 300 =
        // 1750.
        QTest::newRow("the wait grown by a failed attempt is kept by a drive that did not work long")
            << failedOnce() + std::vector<Step>{{350, "due", {"restart now"}},
                                                {400, "done cancelled"},
                                                {500, "mount", {"live"}},
                                                {1400, "answer"},
                                                {1450, "trouble hung", {"restarting: hung", "restart at 1750"}}}
            << "restarting";
        // An answer at 1500 comes exactly 1000 ms after the mount, so the history is dropped and
        // the wait is back to 100: 1550 + 100 = 1650.
        QTest::newRow("...and forgotten once it answered after the settle time")
            << failedOnce() + std::vector<Step>{{350, "due", {"restart now"}},
                                                {400, "done cancelled"},
                                                {500, "mount", {"live"}},
                                                {1500, "answer"},
                                                {1550, "trouble hung", {"restarting: hung", "restart at 1650"}}}
            << "restarting";

        // After the refusal, later trouble and resumes must give no action. The drive waits for
        // the user to sign in.
        QTest::newRow("the provider refused the sign-in")
            << std::vector<Step>{{0, "mount", {"live"}},
                                 {10, "refused", {"needs-sign-in: refused", "tell sign-in"}},
                                 {20, "trouble ended"},
                                 {30, "resume"}}
            << "needs-sign-in";
        // A fresh user mount at 300 after the sign-in outcome starts over: trouble at 400 waits
        // 100, giving 500.
        QTest::newRow("an attempt refused for the sign-in")
            << endedOnce() + std::vector<Step>{{110, "due", {"restart now"}},
                                               {150, "done sign-in", {"needs-sign-in: sign-in", "tell sign-in"}},
                                               {300, "mount", {"live"}},
                                               {400, "trouble hung", {"restarting: hung", "restart at 500"}}}
            << "restarting";
        QTest::newRow("missing settings: dead, and a resume does not try it")
            << std::vector<Step>{{0, "mount", {"live"}}, {10, "hopeless", {"dead: hopeless"}}, {20, "resume"}}
            << "dead";
        QTest::newRow("an attempt that cannot work without the user")
            << endedOnce() + std::vector<Step>{{110, "due", {"restart now"}},
                                               {150, "done hopeless", {"dead: hopeless"}},
                                               {200, "resume"}}
            << "dead";

        QTest::newRow("the user unmounts it")
            << std::vector<Step>{{0, "mount", {"live"}}, {10, "unmount", {"stopped"}}} << "stopped";
        QTest::newRow("the user unmounts it while it waits to be brought back")
            << endedOnce() + std::vector<Step>{{20, "unmount", {"stopped"}}, {110, "due"}} << "stopped";
        QTest::newRow("released for a mount that replaces it: nothing said")
            << std::vector<Step>{{0, "mount", {"live"}}, {10, "release"}} << "live";
        QTest::newRow("a mount again of a live drive says nothing new")
            << std::vector<Step>{{0, "mount", {"live"}}, {10, "mount"}} << "live";

        // Between "remount" and "remounted", the engine's end and the new mount give nothing.
        // After "remounted live", the same trouble at 50 starts a restart at 50 + 100 = 150.
        QTest::newRow("a re-mount's end and mount are not trouble")
            << std::vector<Step>{{0, "mount", {"live"}}, {10, "remount"},
                                 {20, "trouble ended"},  {30, "mount"},
                                 {40, "remounted live"}, {50, "trouble ended", {"restarting: ended", "restart at 150"}}}
            << "restarting";
        // A cancelled re-mount gives no action and leaves the drive live.
        QTest::newRow("a re-mount left alone for an open file")
            << std::vector<Step>{{0, "mount", {"live"}}, {10, "remount"}, {40, "remounted cancelled"}} << "live";
        // The failed re-mount starts the first wait, 40 + 100 = 140, and the attempt then runs
        // when due.
        QTest::newRow("a re-mount that failed is an attempt failed")
            << std::vector<Step>{{0, "mount", {"live"}},
                                 {10, "remount"},
                                 {40, "remounted failed", {"restarting: failed", "restart at 140"}},
                                 {140, "due", {"restart now"}}}
            << "restarting";
    }

    // Runs each row against a fresh policy with the short rules, comparing the rendered actions of
    // every step. It then checks the final health.
    void followsTheRules() {
        QFETCH(std::vector<Step>, steps);
        QFETCH(QString, health);
        RestartPolicy policy(rules());
        for (const Step& step : steps) {
            QStringList actions;
            for (const RestartAction& action : apply(policy, step))
                actions << actionText(action);
            // The failure message names the step's time and event and shows both the actions
            // produced and the actions expected.
            QVERIFY2(actions == step.actions,
                     qPrintable(QStringLiteral("at %1 ms, \"%2\": got [%3], want [%4]")
                                    .arg(step.at)
                                    .arg(step.event, actions.join(", "), step.actions.join(", "))));
        }
        // Health must be present before it is dereferenced and compared by name.
        QVERIFY(policy.health());
        QCOMPARE(driveHealthName(*policy.health()), health);
    }
};

HALVORA_TEST_MAIN(TestRestartPolicy)
#include "test_restart_policy.moc"
