#pragma once

#include <chrono>
#include <optional>

#include <QString>

#include "platform/MountPoints.h"

namespace halvora::vfs::rclone {

/// Looks at one watched drive: whether requests wait on it, whether its root answers and whether the
/// system still lists it as ours; tells a hung drive from a slow one.
class DriveProbe {
public:
    using Clock = std::chrono::steady_clock;

    /// What a look at the drive's root found.
    enum class Finding {
        /// It answers: a slow drive, not a hung one.
        Answers,
        /// Nothing to act on (yet).
        Nothing,
        /// It has not answered for the hang time while requests wait.
        Hung,
        /// Its engine is gone ("not connected").
        EngineStopped,
        /// It is no longer mounted, or something else is mounted there.
        Unmounted,
    };

    /// source: what the system names the drive's mount (driveSource()); fuseControlDir: where the
    /// kernel's counts of waiting requests are read.
    DriveProbe(QString mountPoint, QString source, QString fuseControlDir, std::chrono::milliseconds probeTimeout,
               std::chrono::milliseconds hangTimeout);

    /// How many requests wait on the drive, from one small read; nothing where the system does not say.
    std::optional<int> waitingRequests() const;
    /// A look at the drive's root, within the probe time. It blocks: never on the watchdog's thread
    /// (a copy of the probe may look from any thread).
    platform::MountStatus look() const;
    /// What a look found, with the requests waiting when it was made.
    Finding judge(const platform::MountStatus& status, std::optional<int> waiting, Clock::time_point now);
    /// Nobody waits on the drive: it does not hang, whatever a look found before.
    void nobodyWaits() { m_hungSince.reset(); }
    /// Whether the system's mount table lists the drive as ours.
    bool isListed() const;

private:
    QString m_mountPoint;
    QString m_source;
    QString m_fuseControlDir;
    std::chrono::milliseconds m_probeTimeout;
    std::chrono::milliseconds m_hangTimeout;
    std::optional<Clock::time_point> m_hungSince;
};

} // namespace halvora::vfs::rclone
