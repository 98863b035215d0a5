/*
 * Judges one mount point: whether its root answers, hangs, has lost its engine or is no longer
 * ours, from a status look and the count of waiting requests. look(), waitingRequests() and
 * isListed() only read through platform calls and change nothing, so a copy can look on another
 * thread. judge() alone changes state: m_hungSince, the time the first hung look was seen while
 * requests waited, is cleared by an answering look of our source or by nobodyWaits().
 */
#include "vfs/rclone/DriveProbe.h"

#include "platform/DriveWatch.h"

namespace halvora::vfs::rclone {

DriveProbe::DriveProbe(QString mountPoint, QString source, QString fuseControlDir,
                       std::chrono::milliseconds probeTimeout, std::chrono::milliseconds hangTimeout)
    : m_mountPoint(std::move(mountPoint))
    , m_source(std::move(source))
    , m_fuseControlDir(std::move(fuseControlDir))
    , m_probeTimeout(probeTimeout)
    , m_hangTimeout(hangTimeout) {}

std::optional<int> DriveProbe::waitingRequests() const {
    return platform::fuseWaitingRequests(m_mountPoint, m_fuseControlDir);
}

platform::MountStatus DriveProbe::look() const {
    return platform::mountStatus(m_mountPoint, m_probeTimeout);
}

DriveProbe::Finding DriveProbe::judge(const platform::MountStatus& status, std::optional<int> waiting,
                                      Clock::time_point now) {
    switch (status.state) {
    case platform::MountState::Live:
        // A live mount with another source means something else is mounted here; m_hungSince is
        // left as it was.
        if (status.source != m_source)
            return Finding::Unmounted;
        m_hungSince.reset();
        return Finding::Answers;
    case platform::MountState::Hung:
        // A drive nobody waits on is not hung, whatever a look at it found.
        if (waiting && *waiting == 0)
            return Finding::Nothing;
        if (!m_hungSince)
            m_hungSince = now;
        // With a 30 s hang timeout, a first hung look at t=0 sets m_hungSince, one at t=20 s gives
        // Nothing, one at t=30 s gives Hung, and later hung looks keep giving Hung until the time
        // is cleared.
        return now - *m_hungSince >= m_hangTimeout ? Finding::Hung : Finding::Nothing;
    case platform::MountState::Dead:
        return Finding::EngineStopped;
    case platform::MountState::NotMounted:
        return Finding::Unmounted;
    case platform::MountState::Unusable:
        // A look that could not be made says nothing either way.
        break;
    }
    return Finding::Nothing;
}

bool DriveProbe::isListed() const {
    const std::optional<platform::MountInfoEntry> listed = platform::listedMountAt(m_mountPoint);
    // A listed mount counts only if its source is ours.
    return listed && listed->source == m_source;
}

} // namespace halvora::vfs::rclone
