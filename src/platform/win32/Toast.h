#pragma once

#include <string>

#include "base/WindowsCommandText.h"
#include "platform/win32/CommandRunner.h"

namespace halvora::platform::win32 {

/// How long the toast's PowerShell, which loads the Windows Runtime types first, may take.
inline constexpr std::chrono::milliseconds kToastRunLimit = std::chrono::seconds(30);

/// The per-user key (below HKEY_CURRENT_USER) that registers an AppUserModelID for toasts.
std::wstring toastSenderKey(const std::string& appId);

/// Registers the AppUserModelID that the toasts name, with the name and picture Windows shows for
/// them: an unpackaged program's toasts are shown only for a registered id. The picture is a PNG
/// file's full path. @return false when the registry refused.
bool registerToastSender(const std::string& appId, const std::string& displayName, const std::string& iconPath);

/// Removes the registration (uninstalling does the same).
void forgetToastSender(const std::string& appId);

/// Shows a toast through PowerShell and waits for it to exit.
/// @return whether Windows took it: false when PowerShell could not run or failed, or when the
/// user turned the notifier's toasts off.
bool showToast(const CommandRunner& run, const base::ToastText& toast);

} // namespace halvora::platform::win32
