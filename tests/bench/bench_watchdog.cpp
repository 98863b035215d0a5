// How the drive watchdog does with the product's settings, the real engine and real FUSE mounts (not
// a test; CTest does not run it). Build and run:
//   cmake --build build --target bench_watchdog && build/tests/bench_watchdog [rounds]
//
// It prints:
//   - the time from an engine's death (SIGKILL) to its drive being live again,
//   - the time from an engine being stopped (SIGSTOP) to its drive being live again,
//   - this process's CPU time over 60 seconds of watching 3 healthy drives, and over 60 seconds of
//     watching none.
//
// With "pending [records]" it prints only what one count of the files waiting to be uploaded costs
// over a cache of that many records (20,000 unless given), read whole and kept from changes:
//   build/tests/bench_watchdog pending 20000

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include "DriveFixture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "commands/DriveHealth.h"
#include "vfs/rclone/DriveWatchdog.h"
#include "vfs/rclone/DriverLock.h"
#include "vfs/rclone/PendingCount.h"

using namespace halvora;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs the event loop until done() or the limit; the time it took in ms, or -1 at the limit.
double runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    while (!done()) {
        if (Clock::now() - start > limit)
            return -1;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void idle(std::chrono::milliseconds time) {
    QEventLoop loop;
    QTimer::singleShot(time, &loop, &QEventLoop::quit);
    loop.exec();
}

void report(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    std::printf("%-48s median %9.1f ms   slowest %9.1f ms   (%zu runs)\n", what, samples[samples.size() / 2],
                samples.back(), samples.size());
}

double millisecondsOf(const std::function<void()>& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Records as the engine writes them, one in a thousand not uploaded yet, 100 to a folder.
int benchPendingCount(int records) {
    QTemporaryDir cache;
    const auto record = [&](int i) {
        return cache.filePath(QStringLiteral("vfsMeta/remote/d%1/f%2.txt").arg(i / 100).arg(i));
    };
    const auto content = [](bool dirty) {
        return QByteArray("{\n\t\"ModTime\": \"2026-12-15T03:27:30.666539563Z\",\n\t\"Size\": 6,\n\t\"Dirty\": ") +
               (dirty ? "true" : "false") + "\n}\n";
    };
    for (int i = 0; i < records; ++i)
        test::writeFile(record(i), content(i % 1000 == 0));
    std::vector<double> whole;
    std::vector<double> unchanged;
    std::vector<double> oneChange;
    vfs::rclone::PendingCounter counter(cache.path());
    const double first = millisecondsOf([&] { counter.summary(); });
    for (int round = 0; round < 5; ++round) {
        whole.push_back(millisecondsOf([&] { vfs::rclone::pendingSummary(cache.path()); }));
        unchanged.push_back(millisecondsOf([&] { counter.summary(); }));
        test::writeFile(record(round * 7 + 1), content(true));
        oneChange.push_back(millisecondsOf([&] { counter.summary(); }));
    }
    std::printf("pending count over %d records\n", records);
    report("read whole (each question before)", whole);
    std::printf("%-48s %9.1f ms\n", "kept count: first reading", first);
    report("kept count: nothing changed", unchanged);
    report("kept count: one record changed", oneChange);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "pending")
        return benchPendingCount(argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    QTemporaryDir dir;
    test::DriveFixture drives(dir.path());
    auto manager = drives.manager();
    const QStringList accounts{"acct-1", "acct-2", "acct-3"};
    for (const QString& account : accounts)
        drives.addRemote(*manager, account);
    vfs::rclone::RcloneManager* raw = manager.get();
    vfs::rclone::DriverLock lock(std::move(manager));

    // The watchdog with nothing to watch first, then with three drives.
    vfs::rclone::WatchdogActions actions;
    actions.restart = commands::driveRestarter(lock);
    vfs::rclone::DriveWatchdog watchdog(vfs::rclone::WatchdogSettings{}, actions);
    raw->setMountObserver(&watchdog);
    double start = cpuSeconds();
    idle(60s);
    const double idleNone = cpuSeconds() - start;

    const vfs::DriveLetter letters[]{"G", "H", "I"};
    for (int i = 0; i < accounts.size(); ++i) {
        if (auto mounted = lock.lock()->mount(accounts[i], letters[i], std::nullopt); !mounted)
            qFatal("%s", qPrintable(mounted.error().text));
    }
    runUntil([&] { return watchdog.watchedCount() == 3; }, 10s);
    start = cpuSeconds();
    idle(60s);
    const double idleThree = cpuSeconds() - start;

    const auto liveAgain = [&](qint64 before) {
        return watchdog.stateOf("acct-1") == std::optional<QString>("live") && watchdog.engineOf("acct-1") &&
               watchdog.engineOf("acct-1")->pid != before;
    };
    std::vector<double> deaths;
    for (int round = 0; round < rounds; ++round) {
        const qint64 pid = watchdog.engineOf("acct-1")->pid;
        ::kill(pid_t(pid), SIGKILL);
        const double took = runUntil([&] { return liveAgain(pid); }, 120s);
        if (took < 0)
            qFatal("the drive did not come back after its engine's death");
        deaths.push_back(took);
        // The spacing of restarts is reset only after healthy minutes: each round after the first
        // waits longer. The first round is the product's figure.
    }
    std::vector<double> stops;
    for (int round = 0; round < std::min(rounds, 2); ++round) {
        const platform::ProcessIdentity engine = *watchdog.engineOf("acct-1");
        const test::StoppedEngine stopped(engine);
        const double took = runUntil([&] { return liveAgain(engine.pid); }, 600s);
        if (took < 0)
            qFatal("the drive did not come back after its engine was stopped");
        stops.push_back(took);
    }

    std::printf("bench_watchdog (product settings; %d rounds)\n", rounds);
    report("engine killed -> drive live again (all rounds)", deaths);
    std::printf("%-48s %9.1f ms\n", "engine killed -> drive live again (first round)", deaths.front());
    report("engine stopped -> drive live again", stops);
    std::printf("%-48s %9.1f ms CPU in 60 s\n", "watching no drive", idleNone * 1000);
    std::printf("%-48s %9.1f ms CPU in 60 s\n", "watching 3 healthy drives", idleThree * 1000);

    for (const QString& account : accounts)
        lock.lock()->unmount(account);
    drives.cleanUp();
    return 0;
}
