#pragma once

#include "base/WindowsCommandText.h"
#include "platform/win32/CommandRunner.h"

namespace halvora::platform::win32 {

/// How long the toast's PowerShell, which loads the Windows Runtime types first, may take.
inline constexpr std::chrono::milliseconds kToastRunLimit = std::chrono::seconds(30);

/// Shows a toast through PowerShell and waits for it to exit. Nothing is reported: whether Windows
/// shows it is up to the notification platform.
void showToast(const CommandRunner& run, const base::ToastText& toast);

} // namespace halvora::platform::win32
