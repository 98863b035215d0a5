#include "platform/win32/RunValue.h"

#include <optional>
#include <system_error>

#include <windows.h>

#include "base/WindowsCommandText.h"
#include "platform/win32/WideText.h"

namespace halvora::platform::win32 {

namespace {

std::string valuePath(const wchar_t* key, const std::string& name) {
    return "HKEY_CURRENT_USER\\" + narrow(key) + "\\" + name;
}

// A value's data as bytes; nothing when the key or the value is missing.
std::expected<std::optional<std::string>, LSTATUS> readValue(const wchar_t* key, const std::string& name, DWORD types) {
    const std::wstring valueName = widen(name);
    DWORD size = 0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string data(size, '\0');
        const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key, valueName.c_str(), types, nullptr,
                                            size ? data.data() : nullptr, &size);
        // A value of another type is not an entry of ours.
        if (status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE)
            return std::optional<std::string>();
        // The first call only asks for the size; the value may also grow between two calls.
        if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && data.size() < size))
            continue;
        if (status != ERROR_SUCCESS)
            return std::unexpected(status);
        data.resize(size);
        return std::optional<std::string>(std::move(data));
    }
    return std::unexpected(ERROR_MORE_DATA);
}

// A REG_SZ's data without its terminating null, as UTF-8.
std::string stringData(const std::string& bytes) {
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    bytes.copy(reinterpret_cast<char*>(text.data()), text.size() * sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0')
        text.pop_back();
    return narrow(text);
}

bool isOtherCopy(const std::string& commandLine, const std::filesystem::path& ours) {
    const std::filesystem::path recorded = widen(commandLineProgram(commandLine));
    std::error_code error;
    if (recorded.empty() || !std::filesystem::exists(recorded, error))
        return false;
    return !std::filesystem::equivalent(recorded, ours, error) && !error;
}

std::string failure(const char* what, const wchar_t* key, const std::string& name, LSTATUS status) {
    return std::string(what) + " " + valuePath(key, name) + ": " + osErrorText(static_cast<unsigned long>(status)) +
           ". Check that your user may change its registry settings and try again.";
}

} // namespace

std::string commandLineProgram(std::string_view commandLine) {
    const std::size_t start = commandLine.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return {};
    return base::windowsCommandLineArguments(commandLine.substr(start)).front();
}

std::expected<void, std::string> enableRunValue(const RunEntry& entry) {
    const auto current = readValue(kRunKey, entry.name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND);
    if (!current)
        return std::unexpected(failure("Could not read", kRunKey, entry.name, current.error()));
    // Another installed copy of the application keeps its own entry; one whose program is gone, or
    // this program's own, is brought up to date.
    if (*current && isOtherCopy(stringData(**current), entry.executable))
        return {};
    const std::filesystem::path executable = std::filesystem::path(entry.executable).make_preferred();
    const std::wstring line = widen(base::windowsCommandLine(narrow(executable.wstring()), entry.arguments));
    const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, widen(entry.name).c_str(), REG_SZ, line.c_str(),
                                           static_cast<DWORD>((line.size() + 1) * sizeof(wchar_t)));
    if (status != ERROR_SUCCESS)
        return std::unexpected(failure("Could not write", kRunKey, entry.name, status));
    return {};
}

std::expected<void, std::string> disableRunValue(const RunEntry& entry) {
    // A switch the user turned off belongs to the entry: without it, a later enable starts afresh.
    for (const wchar_t* key : {kRunKey, kStartupApprovedKey}) {
        const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, key, widen(entry.name).c_str());
        if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND)
            return std::unexpected(failure("Could not remove", key, entry.name, status));
    }
    return {};
}

std::expected<bool, std::string> isRunValueEnabled(const RunEntry& entry) {
    const auto run = readValue(kRunKey, entry.name, RRF_RT_ANY | RRF_NOEXPAND);
    if (!run)
        return std::unexpected(failure("Could not read", kRunKey, entry.name, run.error()));
    if (!*run)
        return false;
    const auto approved = readValue(kStartupApprovedKey, entry.name, RRF_RT_ANY | RRF_NOEXPAND);
    if (!approved)
        return std::unexpected(failure("Could not read", kStartupApprovedKey, entry.name, approved.error()));
    return !*approved || !base::startupApprovalDisables(**approved);
}

} // namespace halvora::platform::win32
