#pragma once

#include <string>

namespace halvora::platform::win32 {

/// Where WinFsp's setup records its folder: below HKEY_LOCAL_MACHINE, in the 32-bit view of the
/// registry (its installer is a 32-bit MSI).
inline constexpr const wchar_t* kWinFspKey = L"SOFTWARE\\WOW6432Node\\WinFsp";

/// Whether WinFsp, which every drive mount needs, is installed: the folder named by the
/// "InstallDir" value below the key holds WinFsp's DLL (bin\winfsp-x64.dll).
bool winFspInstalled(const std::wstring& key = kWinFspKey);

} // namespace halvora::platform::win32
