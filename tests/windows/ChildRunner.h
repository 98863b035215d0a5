// The Windows tests' way to run a program: the application's own runner of hidden children, with
// both output streams joined and its failures as text.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/win32/ChildProcess.h"
#include "platform/win32/CommandRunner.h"
#include "platform/win32/WideText.h"

namespace wincheck {

inline std::expected<halvora::platform::win32::CommandOutcome, std::string>
runChild(const std::string& program, const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit) {
    using namespace halvora::platform::win32;
    const auto run = runHidden(program, arguments, std::nullopt, timeLimit);
    if (!run) {
        if (run.error().kind == ChildFailure::Kind::TimedOut)
            return std::unexpected(program + " did not end within " + std::to_string(timeLimit.count()) + " ms");
        return std::unexpected(osErrorText(run.error().error));
    }
    return CommandOutcome{run->exitCode, run->standardOutput + run->standardError};
}

/// The default value of a key below HKEY_CURRENT_USER; nothing when the key or value is missing.
inline std::optional<std::string> currentUserDefaultValue(const std::string& key) {
    using namespace halvora::platform::win32;
    const std::wstring path = widen(key);
    wchar_t data[2048];
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return narrow(std::wstring(data, size / sizeof(wchar_t) - 1));
}

/// A named string value of a key below HKEY_CURRENT_USER, of the given type (not expanded);
/// nothing when the key or value is missing or of another type.
inline std::optional<std::string> currentUserStringValue(const std::string& key, const std::string& name,
                                                         DWORD type = REG_SZ) {
    using namespace halvora::platform::win32;
    const std::wstring path = widen(key);
    const std::wstring valueName = widen(name);
    wchar_t data[2048];
    DWORD size = sizeof data;
    DWORD found = 0;
    const DWORD flags = type == REG_EXPAND_SZ ? (RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND) : RRF_RT_REG_SZ;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), valueName.c_str(), flags, &found, data, &size) != ERROR_SUCCESS ||
        found != type)
        return std::nullopt;
    return narrow(std::wstring(data, size / sizeof(wchar_t) - 1));
}

inline bool currentUserKeyExists(const std::string& key) {
    HKEY handle = nullptr;
    const std::wstring path = halvora::platform::win32::widen(key);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

} // namespace wincheck
