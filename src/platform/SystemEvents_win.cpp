#include "platform/SystemEvents.h"

namespace halvora::platform {

// Windows tells of sleep and of the network through window messages and the network list manager,
// which are not wired yet: the caller's periodic check stands in.
SystemEvents::SystemEvents(QObject* parent)
    : QObject(parent) {}

} // namespace halvora::platform
