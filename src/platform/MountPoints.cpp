#include "platform/MountPoints.h"

namespace halvora::platform {

bool isMountOf(const MountStatus& status, const QString& source) {
    return status.state != MountState::NotMounted && status.source == source;
}

bool isLiveMountOf(const MountStatus& status, const QString& source) {
    return status.state == MountState::Live && status.source == source;
}

} // namespace halvora::platform
