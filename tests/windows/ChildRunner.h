// A plain CreateProcessW runner for the Windows tests, standing in for the application's own
// child-process runner: a hidden child whose output goes to a temporary file, waited for with a bound.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "platform/WindowsCommandText.h"
#include "platform/win32/AtomicFile.h"
#include "platform/win32/CommandRunner.h"
#include "platform/win32/WideText.h"

namespace wincheck {

inline std::expected<halvora::platform::win32::CommandOutcome, std::string>
runChild(const std::string& program, const std::vector<std::string>& arguments, std::chrono::milliseconds timeLimit) {
    using namespace halvora::platform;
    wchar_t folder[MAX_PATH + 1];
    wchar_t outputPath[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"hvc", 0, outputPath))
        return std::unexpected("no temporary file: " + win32::osErrorText(GetLastError()));
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output = CreateFileW(outputPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (output == INVALID_HANDLE_VALUE)
        return std::unexpected("no output file: " + win32::osErrorText(GetLastError()));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    // The program name is quoted and searched for on the path by CreateProcessW itself.
    std::wstring commandLine = win32::widen(win::windowsCommandLine(program, arguments));
    PROCESS_INFORMATION child{};
    const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                        nullptr, &startup, &child);
    const DWORD startError = GetLastError();
    CloseHandle(output);
    if (!started) {
        DeleteFileW(outputPath);
        return std::unexpected(win32::osErrorText(startError));
    }
    const bool ended = WaitForSingleObject(child.hProcess, static_cast<DWORD>(timeLimit.count())) == WAIT_OBJECT_0;
    if (!ended) {
        TerminateProcess(child.hProcess, 1);
        WaitForSingleObject(child.hProcess, 5000);
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(child.hProcess, &exitCode);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    const auto text = win32::readFileIfExists(outputPath);
    DeleteFileW(outputPath);
    if (!ended)
        return std::unexpected(program + " did not end within " + std::to_string(timeLimit.count()) + " ms");
    return win32::CommandOutcome{exitCode, text && *text ? **text : std::string()};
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

inline bool currentUserKeyExists(const std::string& key) {
    HKEY handle = nullptr;
    const std::wstring path = halvora::platform::win32::widen(key);
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

} // namespace wincheck
