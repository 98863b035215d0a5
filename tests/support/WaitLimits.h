#pragma once

#include <chrono>

// How long tests wait, at most, for what they set off. Each limit is far above what a busy machine
// needs: a wait that reaches one is a fault, not a slow run.
namespace halvora::test {

/// For something the test set off to show: a process to end, a mount to come or go, a service to
/// appear, a state to change.
inline constexpr std::chrono::seconds kStateWaitLimit{20};

/// For the test's own threads to reach a point.
inline constexpr std::chrono::seconds kThreadWaitLimit{30};

/// For a quick command the test runs (an engine's configuration command, gio, a command of the
/// application) to end or to leave its trace, and for a state that a run of the real engine reaches.
inline constexpr std::chrono::seconds kCommandWaitLimit{30};

/// For one run of a real program the test starts (the engine, openssl, Chromium), or for a thread
/// of the test that waits on one or on a service.
inline constexpr std::chrono::seconds kProgramRunLimit{60};

/// For a command that mounts real drives to answer, on a thread of the test or in a child run of it:
/// DriveFixture lets a mount wait this long for its drive.
inline constexpr std::chrono::seconds kMountWaitLimit{240};

/// A limit in the milliseconds that QtTest's QTRY_*_WITH_TIMEOUT and qWaitFor, QProcess's waits and
/// poll() take.
constexpr int msecs(std::chrono::milliseconds limit) {
    return int(limit.count());
}

} // namespace halvora::test
