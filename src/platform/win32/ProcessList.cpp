/*
 * Finds this user's processes by image name and reads each one's command line and creation time;
 * it also reads the user SID of a process or token as raw bytes. The command line comes from
 * NtQueryInformationProcess, looked up once in ntdll, through the class that returns it directly.
 * Failing that, it is read from the process's parameter block in the process's memory. Processes
 * are matched by image name without regard to case, and by comparing their SID bytes with this
 * process's own.
 */
#include "platform/win32/ProcessList.h"

#include <algorithm>
#include <memory>
#include <optional>

#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include "platform/win32/OwnedHandle.h"
#include "platform/win32/WideText.h"

// mingw-w64's winternl.h defines it, the Windows SDK's does not.
#ifndef NT_SUCCESS
#define NT_SUCCESS(status) (static_cast<NTSTATUS>(status) >= 0)
#endif

namespace halvora::platform::win32 {

namespace {

using QueryInformation = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

// Windows 8.1 and later answer the command line of a process directly.
constexpr auto kProcessCommandLineInformation = static_cast<PROCESSINFOCLASS>(60);

// The function pointer is found once and kept for the life of the process. It is null when ntdll
// does not export the function, and both command-line readers then give nothing.
QueryInformation queryInformation() {
    static const auto function = reinterpret_cast<QueryInformation>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    return function;
}

std::optional<std::wstring> commandLineByQuery(HANDLE process) {
    const QueryInformation query = queryInformation();
    if (!query)
        return std::nullopt;
    ULONG size = 0;
    // A first call with no buffer only learns the size needed.
    query(process, kProcessCommandLineInformation, nullptr, 0, &size);
    // The buffer holds a UNICODE_STRING followed by the text it points to, so anything smaller
    // gives nothing.
    if (size < sizeof(UNICODE_STRING))
        return std::nullopt;
    auto buffer = std::make_unique<unsigned char[]>(size);
    if (!NT_SUCCESS(query(process, kProcessCommandLineInformation, buffer.get(), size, &size)))
        return std::nullopt;
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer.get());
    // Length counts bytes, not characters.
    return std::wstring(text->Buffer, text->Length / sizeof(wchar_t));
}

// Older systems (and Wine, which does not answer class 60): the command line from the process's
// parameter block, read from its memory. Only this needs PROCESS_VM_READ, which a process of the
// same user that runs elevated refuses.
std::optional<std::wstring> commandLineFromParameters(DWORD pid) {
    const QueryInformation query = queryInformation();
    if (!query)
        return std::nullopt;
    const OwnedHandle opened(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!opened)
        return std::nullopt;
    const HANDLE process = opened.get();
    PROCESS_BASIC_INFORMATION basic{};
    if (!NT_SUCCESS(query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr)) || !basic.PebBaseAddress)
        return std::nullopt;
    // The parameter block's address is read from the other process's PEB, and the command line
    // then takes two more reads of its memory.
    PEB block{};
    RTL_USER_PROCESS_PARAMETERS parameters{};
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &block, sizeof block, nullptr) ||
        !ReadProcessMemory(process, block.ProcessParameters, &parameters, sizeof parameters, nullptr))
        return std::nullopt;
    // Sized from the byte length; an empty command line needs no third read.
    std::wstring line(parameters.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!line.empty() &&
        !ReadProcessMemory(process, parameters.CommandLine.Buffer, line.data(), parameters.CommandLine.Length, nullptr))
        return std::nullopt;
    return line;
}


bool sameName(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

} // namespace

std::vector<RunningProcess> processesNamed(const std::vector<std::string>& imageNames) {
    std::vector<std::wstring> names;
    for (const std::string& name : imageNames)
        names.push_back(widen(name));
    std::vector<RunningProcess> found;
    const OwnedHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot)
        return found;
    const std::optional<std::string> me = processUser(GetCurrentProcess());
    const DWORD self = GetCurrentProcessId();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        const std::wstring image = entry.szExeFile;
        // This process is never listed, even when its image matches.
        if (entry.th32ProcessID == self ||
            std::none_of(names.begin(), names.end(), [&](const std::wstring& name) { return sameName(image, name); }))
            continue;
        // The least access that tells the user and the command line: an elevated process of the same
        // user grants it, where it refuses to have its memory read.
        const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
        // Skipped when the process cannot be opened, when this process's own user is unknown, or
        // when the users' SID bytes differ.
        if (!process || !me || processUser(process.get()) != me)
            continue;
        std::optional<std::wstring> line = commandLineByQuery(process.get());
        // The memory read is tried only when the direct query gives nothing.
        if (!line)
            line = commandLineFromParameters(entry.th32ProcessID);
        FILETIME created{}, exited{}, kernel{}, user{};
        // Processes without a command line or a creation time are left out.
        if (!line || !GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
            continue;
        // The two 32-bit halves of the creation FILETIME are joined into one count of
        // 100-nanosecond intervals.
        const std::uint64_t startTime = (std::uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
        found.push_back({{entry.th32ProcessID, startTime}, narrow(image), narrow(*line)});
    }
    return found;
}

std::optional<std::string> tokenUser(void* token) {
    DWORD size = 0;
    // Called first with no buffer to learn the size; a size of zero means the token cannot be
    // read.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return std::nullopt;
    auto buffer = std::make_unique<unsigned char[]>(size);
    if (!GetTokenInformation(token, TokenUser, buffer.get(), size, &size))
        return std::nullopt;
    const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid;
    if (!IsValidSid(sid))
        return std::nullopt;
    // The SID is copied as GetLengthSid bytes, so two users compare equal exactly when their SIDs'
    // bytes do.
    return std::string(static_cast<const char*>(sid), GetLengthSid(sid));
}

std::optional<std::string> processUser(void* process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token))
        return std::nullopt;
    // Closes the token when the call returns.
    const OwnedHandle owned(token);
    return tokenUser(token);
}

} // namespace halvora::platform::win32
