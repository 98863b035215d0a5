/*
 * A live mount of the given source and configuration is one that isMountOf accepts while its state
 * is Live.
 */
#include "platform/MountPoints.h"

namespace halvora::platform {

bool isLiveMountOf(const MountStatus& status, const QString& source, const QString& configPath) {
    return status.state == MountState::Live && isMountOf(status, source, configPath);
}

} // namespace halvora::platform
