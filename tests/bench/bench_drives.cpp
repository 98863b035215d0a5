// How long drives take, measured with the real engine and real FUSE mounts (not a test; CTest does
// not run it). Build and run:
//   cmake --build build --target bench_drives && build/tests/bench_drives [rounds]
//
// It prints, over the rounds, the median and the slowest of:
//   - the engine's own time from start to a usable mount point (the engine run by hand),
//   - mount_drive, from the call to its answer,
//   - unmount_drive, and unmount_drive right after a file was written through the drive,
//   - a check_mount round trip while a mount_drive holds the engine lock,
//   - check_mount, unmount_drive and mount_drive on the letter of an engine stopped with SIGSTOP
//     (a hung drive: its engine answers nothing),
// and the resident memory of one idle engine mount process.

#include <algorithm>
#include <chrono>
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include "DriveFixture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "commands/DriveCommands.h"
#include "platform/MountPoints.h"
#include "platform/MountProcess.h"
#include "vfs/rclone/MountArguments.h"

using namespace halvora;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    std::printf("%-52s median %8.2f ms   slowest %8.2f ms   (%zu runs)\n", what, samples[samples.size() / 2],
                samples.back(), samples.size());
}

// The engine started by hand with the same arguments mount_drive uses, until its mount point is usable.
double engineStartToUsable(test::DriveFixture& drives, const QString& configPath, int round) {
    const QString mountPoint = drives.path(QStringLiteral("by-hand/%1").arg(round));
    QDir().mkpath(mountPoint);
    // The product's own argument list, so the two runs cannot drift apart.
    const QStringList arguments =
        vfs::rclone::mountArguments({QStringLiteral("acct-1:"), mountPoint, configPath, QStringLiteral("Driftmount-acct-1"),
                                std::nullopt, drives.path(QStringLiteral("by-hand-cache"))},
                               platform::fileSystemLayer());
    const auto start = Clock::now();
    const auto engine = platform::startMountProcess("/usr/bin/rclone", arguments, drives.path("by-hand.log"));
    if (!engine)
        qFatal("%s", qPrintable(engine.error()));
    while (platform::mountStatus(mountPoint).state != platform::MountState::Live) {
        if (platform::hasExited(*engine))
            qFatal("engine ended: %s", test::readFile(drives.path("by-hand.log")).constData());
        QThread::msleep(1);
    }
    const double elapsed = millisecondsSince(start);
    platform::stopMount(*engine, mountPoint, "acct-1:", std::chrono::seconds(2));
    return elapsed;
}

qint64 residentKilobytes(qint64 pid) {
    const QByteArray status = test::readFile(QStringLiteral("/proc/%1/status").arg(pid));
    for (const QByteArray& line : status.split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong();
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir dir;
    test::DriveFixture drives(dir.path());

    // The engine by hand, and mount_drive and unmount_drive as the application runs them, taking
    // turns so that neither gets the warmer machine.
    auto manager = drives.manager();
    drives.addRemote(*manager, "acct-1");
    const QString configPath = manager->configPath();
    auto settings = std::make_shared<commands::AppSettings>();
    settings->engine.resourceDir = drives.resourceDir();
    settings->mount.mountRoot = drives.mountRoot();
    vfs::rclone::DriverLock lock(std::move(manager));
    const commands::CommandContext context{settings, nullptr, &lock};
    std::vector<double> byHand;
    std::vector<double> mounts;
    std::vector<double> unmounts;
    qint64 idleRss = -1;
    for (int round = 0; round < rounds; ++round) {
        byHand.push_back(engineStartToUsable(drives, configPath, round));
        vfs::rclone::DriverAccess access(lock, std::nullopt);
        auto start = Clock::now();
        const auto mounted = commands::mountDrive(context, access, vfs::AccountId::split("acct-1"), "G", std::nullopt);
        mounts.push_back(millisecondsSince(start));
        if (!mounted)
            qFatal("%s", qPrintable(mounted.error().text));
        if (round == 0) {
            // Idle: mounted and left alone for a while.
            QThread::sleep(3);
            const auto entry = lock.lock()->mountTable().find("acct-1");
            idleRss = residentKilobytes(entry->pid);
        }
        vfs::rclone::DriverAccess unmountAccess(lock, std::nullopt);
        start = Clock::now();
        commands::unmountDrive(context, unmountAccess, "acct-1");
        unmounts.push_back(millisecondsSince(start));
    }

    // unmount_drive right after a file was written through the drive: it waits for the upload,
    // which the engine starts only some seconds after the file was closed.
    std::vector<double> unmountsAfterWrite;
    for (int round = 0; round < std::min(rounds, 3); ++round) {
        vfs::rclone::DriverAccess access(lock, std::nullopt);
        if (const auto mounted =
                commands::mountDrive(context, access, vfs::AccountId::split("acct-1"), "G", std::nullopt);
            !mounted)
            qFatal("%s", qPrintable(mounted.error().text));
        test::writeFile(drives.mountPoint("G") + QStringLiteral("/written-%1.txt").arg(round), "written last");
        vfs::rclone::DriverAccess unmountAccess(lock, std::nullopt);
        const auto start = Clock::now();
        commands::unmountDrive(context, unmountAccess, "acct-1");
        unmountsAfterWrite.push_back(millisecondsSince(start));
    }

    // check_mount while a mount_drive waits for its engine under the lock.
    const QString started = drives.path("started");
    const QString release = drives.path("release");
    auto heldManager = drives.manager(drives.settings(), "echo started > '" + started.toUtf8() + "'\nwhile [ ! -e '" +
                                                             release.toUtf8() +
                                                             "' ]; do sleep 0.01; done\nexec /usr/bin/rclone \"$@\"\n");
    drives.addRemote(*heldManager, "acct-2");
    vfs::rclone::DriverLock heldLock(std::move(heldManager));
    const commands::CommandContext heldContext{settings, nullptr, &heldLock};
    std::unique_ptr<QThread> holder(QThread::create([&] {
        vfs::rclone::DriverAccess access(heldLock, std::nullopt);
        commands::mountDrive(heldContext, access, vfs::AccountId::split("acct-2"), "H", std::nullopt);
    }));
    holder->start();
    while (!QFile::exists(started))
        QThread::msleep(5);
    std::vector<double> checks;
    for (int round = 0; round < rounds * 10; ++round) {
        const auto start = Clock::now();
        commands::checkMount(heldContext, "H");
        checks.push_back(millisecondsSince(start));
    }
    test::writeFile(release, "");
    holder->wait();
    {
        vfs::rclone::DriverAccess access(heldLock, std::nullopt);
        commands::unmountDrive(heldContext, access, "acct-2");
    }

    // A hung drive: the engine of the drive on G is stopped. check_mount and unmount_drive on it,
    // then, with a new engine stopped the same way, mount_drive on its letter.
    std::vector<double> hungChecks;
    std::vector<double> hungUnmounts;
    std::vector<double> hungMounts;
    const auto mountStopped = [&]() -> platform::ProcessIdentity {
        vfs::rclone::DriverAccess access(lock, std::nullopt);
        if (const auto mounted =
                commands::mountDrive(context, access, vfs::AccountId::split("acct-1"), "G", std::nullopt);
            !mounted)
            qFatal("%s", qPrintable(mounted.error().text));
        const auto entry = lock.lock()->mountTable().find("acct-1");
        return {entry->pid, entry->startTime};
    };
    for (int round = 0; round < rounds; ++round) {
        {
            const test::StoppedEngine stopped(mountStopped());
            auto start = Clock::now();
            if (commands::checkMount(context, "G"))
                qFatal("check_mount says a hung drive is mounted");
            hungChecks.push_back(millisecondsSince(start));
            vfs::rclone::DriverAccess access(lock, std::nullopt);
            start = Clock::now();
            commands::unmountDrive(context, access, "acct-1");
            hungUnmounts.push_back(millisecondsSince(start));
        }
        {
            const test::StoppedEngine stopped(mountStopped());
            vfs::rclone::DriverAccess access(lock, std::nullopt);
            const auto start = Clock::now();
            if (const auto mounted =
                    commands::mountDrive(context, access, vfs::AccountId::split("acct-1"), "G", std::nullopt);
                !mounted)
                qFatal("%s", qPrintable(mounted.error().text));
            hungMounts.push_back(millisecondsSince(start));
        }
        vfs::rclone::DriverAccess access(lock, std::nullopt);
        commands::unmountDrive(context, access, "acct-1");
    }

    std::printf("rclone %s, %d rounds\n", "/usr/bin/rclone", rounds);
    report("engine by hand: start to usable mount point", byHand);
    report("mount_drive (local remote, no notification service)", mounts);
    report("unmount_drive", unmounts);
    report("unmount_drive just after writing a file", unmountsAfterWrite);
    report("check_mount while mount_drive holds the lock", checks);
    report("check_mount on a hung drive", hungChecks);
    report("unmount_drive of a hung drive", hungUnmounts);
    report("mount_drive on the letter of its hung drive", hungMounts);
    std::printf("%-52s %8lld kB\n", "resident memory of one idle engine mount", static_cast<long long>(idleRss));
    return 0;
}
