#include "platform/DrivePresentation.h"

namespace halvora::platform {

// A FUSE mount has no registry entries: its name is the engine's volume name.
void presentDrive(const QString&, const QString&, const std::optional<QString>&) {}

void forgetDrive(const QString&) {}

} // namespace halvora::platform
