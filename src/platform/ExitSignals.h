#pragma once

#include <functional>

#include <QObject>

namespace halvora::platform {

/// Calls onExit on context's thread, from its event loop, when the system asks the process to end
/// (Linux: SIGTERM and SIGHUP, which the end of a desktop session sends). Install it once, early.
void callOnExitSignals(QObject* context, std::function<void()> onExit);

} // namespace halvora::platform
