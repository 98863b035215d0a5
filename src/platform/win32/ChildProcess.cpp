#include "platform/win32/ChildProcess.h"
#include "platform/win32/ConsoleEvents.h"

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string_view>

#include <windows.h>

#include "base/WindowsCommandText.h"
#include "platform/win32/OwnedHandle.h"
#include "platform/win32/WideText.h"

namespace halvora::platform::win32 {

namespace {

using Clock = std::chrono::steady_clock;

// How long a killed child may take to be gone; the system ends it at once.
constexpr DWORD kKillWaitMs = 5000;
constexpr DWORD kPipeBufferSize = 64 * 1024;

DWORD msUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
}

Clock::time_point deadlineAfter(std::chrono::milliseconds limit) {
    // A limit beyond any real run must not overflow the clock.
    const auto longest = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::hours(24 * 365));
    return Clock::now() + std::min(limit, longest);
}

std::uint64_t ticks(const FILETIME& time) {
    return (std::uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

std::optional<std::uint64_t> creationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user))
        return std::nullopt;
    return ticks(created);
}

// The handles a child inherits, given by name in its start-up attributes: a handle we made
// inheritable for another child at the same moment never reaches this one.
class InheritedHandles {
public:
    explicit InheritedHandles(std::vector<HANDLE> handles)
        : m_handles(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage = std::make_unique<char[]>(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.get());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            m_error = GetLastError();
            return;
        }
        m_list = list;
        if (!UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                       m_handles.size() * sizeof(HANDLE), nullptr, nullptr))
            m_error = GetLastError();
    }
    ~InheritedHandles() {
        if (m_list)
            DeleteProcThreadAttributeList(m_list);
    }
    InheritedHandles(const InheritedHandles&) = delete;
    InheritedHandles& operator=(const InheritedHandles&) = delete;

    DWORD error() const { return m_error; }
    LPPROC_THREAD_ATTRIBUTE_LIST list() const { return m_list; }

private:
    std::vector<HANDLE> m_handles;
    std::unique_ptr<char[]> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
    DWORD m_error = 0;
};

SECURITY_ATTRIBUTES inheritable() {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = TRUE;
    return attributes;
}

std::expected<OwnedHandle, DWORD> openNul(DWORD access) {
    SECURITY_ATTRIBUTES attributes = inheritable();
    OwnedHandle nul(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!nul)
        return std::unexpected(GetLastError());
    return nul;
}

// A pipe whose parent end is overlapped (so one thread can wait on both output streams, the input
// and the child at once) and whose child end is inheritable. Anonymous pipes cannot be overlapped,
// so it is a named pipe with a name nobody else uses, which admits no remote client.
struct Pipe {
    OwnedHandle parent;
    OwnedHandle child;
};

std::expected<Pipe, DWORD> makePipe(bool childReads) {
    static std::atomic<unsigned> made{0};
    const std::wstring name = L"\\\\.\\pipe\\halvora-child-" + std::to_wstring(GetCurrentProcessId()) + L'-' +
                              std::to_wstring(made++) + L'-' + std::to_wstring(GetTickCount64());
    Pipe pipe;
    pipe.parent.reset(CreateNamedPipeW(name.c_str(),
                                       (childReads ? PIPE_ACCESS_OUTBOUND : PIPE_ACCESS_INBOUND) |
                                           FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                       PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                       kPipeBufferSize, kPipeBufferSize, 0, nullptr));
    if (!pipe.parent)
        return std::unexpected(GetLastError());
    SECURITY_ATTRIBUTES attributes = inheritable();
    pipe.child.reset(CreateFileW(name.c_str(), childReads ? GENERIC_READ | FILE_WRITE_ATTRIBUTES : GENERIC_WRITE, 0,
                                 &attributes, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!pipe.child)
        return std::unexpected(GetLastError());
    return pipe;
}

// One overlapped transfer on a pipe end: reading an output stream to its end, or writing the input.
class Transfer {
public:
    Transfer(HANDLE pipe, std::string* output)
        : m_pipe(pipe)
        , m_output(output)
        , m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        m_overlapped.hEvent = m_event.get();
    }
    ~Transfer() { cancel(); }
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    bool done() const { return m_done; }
    bool pending() const { return m_pending; }
    HANDLE event() const { return m_event.get(); }

    void startReading() {
        m_buffer.resize(kPipeBufferSize);
        issueRead();
    }
    void startWriting(const std::string& input) {
        m_buffer.assign(input.begin(), input.end());
        m_offset = 0;
        issueWrite();
    }

    /// Takes the finished transfer's result and starts the next one.
    void complete() {
        DWORD count = 0;
        m_pending = false;
        const bool ok = GetOverlappedResult(m_pipe, &m_overlapped, &count, FALSE);
        if (!ok) {
            // The other end is closed (ERROR_BROKEN_PIPE, ERROR_NO_DATA) or the pipe failed: no more.
            m_done = true;
            return;
        }
        if (m_output) {
            m_output->append(m_buffer.data(), count);
            issueRead();
        } else {
            m_offset += count;
            issueWrite();
        }
    }

    /// Stops a transfer that is still running and waits until the system no longer uses its buffer.
    void cancel() {
        if (!m_pending)
            return;
        CancelIoEx(m_pipe, &m_overlapped);
        DWORD count = 0;
        // A read that finished before the cancel still brought data.
        if (GetOverlappedResult(m_pipe, &m_overlapped, &count, TRUE) && m_output)
            m_output->append(m_buffer.data(), count);
        m_pending = false;
        m_done = true;
    }

private:
    void issueRead() {
        ResetEvent(m_event.get());
        if (ReadFile(m_pipe, m_buffer.data(), static_cast<DWORD>(m_buffer.size()), nullptr, &m_overlapped) ||
            GetLastError() == ERROR_IO_PENDING)
            m_pending = true;
        else
            m_done = true;
    }
    void issueWrite() {
        if (m_offset >= m_buffer.size()) {
            m_done = true;
            return;
        }
        ResetEvent(m_event.get());
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(m_buffer.size() - m_offset, 1u << 30));
        if (WriteFile(m_pipe, m_buffer.data() + m_offset, size, nullptr, &m_overlapped) ||
            GetLastError() == ERROR_IO_PENDING)
            m_pending = true;
        else
            m_done = true;
    }

    HANDLE m_pipe;
    std::string* m_output;
    OwnedHandle m_event;
    OVERLAPPED m_overlapped{};
    std::vector<char> m_buffer;
    std::size_t m_offset = 0;
    bool m_pending = false;
    bool m_done = false;
};

// The error of the first item that the system would change without a word (widenExactly): such a
// program or argument is refused before anything is started.
std::optional<DWORD> unfitText(const std::vector<std::string>& items) {
    for (const std::string& item : items) {
        if (const auto wide = widenExactly(item); !wide)
            return wide.error();
    }
    return std::nullopt;
}

void endTree(HANDLE job, bool inJob, HANDLE process) {
    if (!inJob || !TerminateJobObject(job, 1))
        TerminateProcess(process, 1);
    WaitForSingleObject(process, kKillWaitMs);
}

} // namespace

std::wstring commandLineOf(const std::wstring& program, const std::vector<std::wstring>& arguments) {
    std::vector<std::string> items;
    items.reserve(arguments.size());
    for (const std::wstring& argument : arguments)
        items.push_back(narrow(argument));
    return widen(base::windowsCommandLine(narrow(program), items));
}

std::expected<std::filesystem::path, unsigned long> findProgram(const std::string& program) {
    if (program.empty())
        return std::unexpected(ERROR_FILE_NOT_FOUND);
    const std::filesystem::path given(widen(program));
    if (program.find_first_of("\\/:") != std::string::npos)
        return given;
    std::filesystem::path name = given;
    if (!name.has_extension())
        name += L".exe";
    const DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    std::wstring searchPath(size, L'\0');
    searchPath.resize(GetEnvironmentVariableW(L"PATH", searchPath.data(), size));
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        const std::size_t end = std::min(searchPath.find(L';', start), searchPath.size());
        std::wstring folder = searchPath.substr(start, end - start);
        start = end + 1;
        // Entries may be quoted; an empty one names no folder (never the current one).
        std::erase(folder, L'"');
        if (folder.empty())
            continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        const DWORD attributes = GetFileAttributesW(candidate.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return candidate;
    }
    return std::unexpected(ERROR_FILE_NOT_FOUND);
}

std::expected<ChildOutput, ChildFailure> runHidden(const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::optional<std::string>& input,
                                                   std::chrono::milliseconds timeLimit) {
    const auto notStarted = [](DWORD error) {
        return std::unexpected(ChildFailure{ChildFailure::Kind::NotStarted, error});
    };
    const auto deadline = deadlineAfter(timeLimit);
    if (const auto unfit = unfitText(arguments))
        return notStarted(*unfit);
    if (const auto unfit = unfitText({program}))
        return notStarted(*unfit);
    const auto resolved = findProgram(program);
    if (!resolved)
        return notStarted(resolved.error());

    auto output = makePipe(false);
    if (!output)
        return notStarted(output.error());
    auto error = makePipe(false);
    if (!error)
        return notStarted(error.error());
    std::optional<Pipe> inputPipe;
    OwnedHandle nul;
    if (input) {
        auto made = makePipe(true);
        if (!made)
            return notStarted(made.error());
        inputPipe = std::move(*made);
    } else {
        auto opened = openNul(GENERIC_READ);
        if (!opened)
            return notStarted(opened.error());
        nul = std::move(*opened);
    }
    const HANDLE childInput = inputPipe ? inputPipe->child.get() : nul.get();

    const InheritedHandles inherited({childInput, output->child.get(), error->child.get()});
    if (inherited.error())
        return notStarted(inherited.error());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childInput;
    startup.StartupInfo.hStdOutput = output->child.get();
    startup.StartupInfo.hStdError = error->child.get();
    startup.lpAttributeList = inherited.list();

    std::vector<std::wstring> wideArguments;
    for (const std::string& argument : arguments)
        wideArguments.push_back(widen(argument));
    std::wstring commandLine = commandLineOf(resolved->wstring(), wideArguments);

    // The child starts suspended so that it is in the job before it can start anything: on timeout
    // the job ends the whole tree.
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(resolved->c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, nullptr, &startup.StartupInfo, &started))
        return notStarted(GetLastError());
    const OwnedHandle process(started.hProcess);
    const OwnedHandle thread(started.hThread);
    const OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    // Without a job (a system that refuses nested jobs) only the child itself can be ended.
    const bool inJob = job && AssignProcessToJobObject(job.get(), process.get());
    ResumeThread(thread.get());
    // Our copies of the child's ends go, so that its end of the pipes is the only one left.
    output->child.reset();
    error->child.reset();
    if (inputPipe)
        inputPipe->child.reset();
    nul.reset();

    ChildOutput result;
    Transfer outputReader(output->parent.get(), &result.standardOutput);
    Transfer errorReader(error->parent.get(), &result.standardError);
    outputReader.startReading();
    errorReader.startReading();
    std::optional<Transfer> inputWriter;
    if (inputPipe) {
        inputWriter.emplace(inputPipe->parent.get(), nullptr);
        inputWriter->startWriting(*input);
    }

    bool exited = false;
    for (;;) {
        if (inputWriter && inputWriter->done() && inputPipe->parent) {
            // All of the input is written (or the child stopped reading): closing it ends its stream.
            inputWriter.reset();
            inputPipe->parent.reset();
        }
        std::vector<HANDLE> waits;
        std::vector<Transfer*> transfers;
        for (Transfer* transfer : {&outputReader, &errorReader, inputWriter ? &*inputWriter : nullptr}) {
            if (transfer && transfer->pending()) {
                waits.push_back(transfer->event());
                transfers.push_back(transfer);
            }
        }
        if (exited) {
            // The child's output is all in the pipes once it has ended; what it started may hold
            // them open for ever, so only what is there now is read.
            if (waits.empty())
                break;
            const DWORD ready = WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, 0);
            if (ready >= WAIT_OBJECT_0 + waits.size())
                break;
            transfers[ready - WAIT_OBJECT_0]->complete();
            continue;
        }
        waits.push_back(process.get());
        const DWORD ready =
            WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, msUntil(deadline));
        if (ready == WAIT_OBJECT_0 + waits.size() - 1) {
            exited = true;
        } else if (ready < WAIT_OBJECT_0 + waits.size() - 1) {
            transfers[ready - WAIT_OBJECT_0]->complete();
        } else {
            // WAIT_TIMEOUT, or a wait that failed, which must not end in a child left running.
            endTree(job.get(), inJob, process.get());
            return std::unexpected(ChildFailure{ChildFailure::Kind::TimedOut, WAIT_TIMEOUT});
        }
    }
    outputReader.cancel();
    errorReader.cancel();
    if (inputWriter)
        inputWriter->cancel();

    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    result.exitCode = code;
    return result;
}

namespace {

// The name of an environment item. Names may start with "=" (the current folders of drives: "=C:=C:\\"),
// so the separator is looked for after the first character.
std::wstring_view variableName(std::wstring_view item) {
    const std::size_t equals = item.find(L'=', 1);
    return item.substr(0, equals == std::wstring_view::npos ? item.size() : equals);
}

bool sameName(std::wstring_view left, std::wstring_view right) {
    return CompareStringOrdinal(left.data(), int(left.size()), right.data(), int(right.size()), TRUE) == CSTR_EQUAL;
}

std::vector<std::wstring> currentEnvironment() {
    std::vector<std::wstring> items;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block)
        return items;
    for (const wchar_t* item = block; *item; item += wcslen(item) + 1)
        items.emplace_back(item);
    FreeEnvironmentStringsW(block);
    return items;
}

} // namespace

std::wstring environmentBlock(const std::vector<std::wstring>& inherited, const std::vector<std::wstring>& additions) {
    std::vector<std::wstring> items;
    for (const std::wstring& item : inherited) {
        const bool replaced = std::ranges::any_of(additions, [&](const std::wstring& addition) {
            return sameName(variableName(addition), variableName(item));
        });
        if (!item.empty() && !replaced)
            items.push_back(item);
    }
    items.insert(items.end(), additions.begin(), additions.end());
    std::ranges::stable_sort(items, [](const std::wstring& left, const std::wstring& right) {
        const std::wstring_view a = variableName(left);
        const std::wstring_view b = variableName(right);
        return CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const std::wstring& item : items) {
        block += item;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

std::expected<ProcessId, unsigned long> startDetached(const std::filesystem::path& program,
                                                      const std::vector<std::string>& arguments,
                                                      const std::filesystem::path& logPath,
                                                      const std::vector<std::string>& environment) {
    if (const auto unfit = unfitText(arguments))
        return std::unexpected(*unfit);
    if (const auto unfit = unfitText(environment))
        return std::unexpected(*unfit);
    std::vector<std::wstring> additions;
    for (const std::string& item : environment)
        additions.push_back(widen(item));
    std::wstring childEnvironment = environmentBlock(currentEnvironment(), additions);
    // A file, not a pipe: the engine keeps writing to it after we are gone. Others may read it
    // (the application reads its tail) and replace it while the engine runs.
    SECURITY_ATTRIBUTES attributes = inheritable();
    const OwnedHandle log(CreateFileW(logPath.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &attributes,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!log)
        return std::unexpected(GetLastError());
    auto nul = openNul(GENERIC_READ);
    if (!nul)
        return std::unexpected(nul.error());

    const InheritedHandles inherited({log.get(), nul->get()});
    if (inherited.error())
        return std::unexpected(inherited.error());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul->get();
    startup.StartupInfo.hStdOutput = log.get();
    startup.StartupInfo.hStdError = log.get();
    startup.lpAttributeList = inherited.list();

    std::vector<std::wstring> wideArguments;
    for (const std::string& argument : arguments)
        wideArguments.push_back(widen(argument));
    const std::wstring commandLine = commandLineOf(program.wstring(), wideArguments);

    // Out of our job, so that a job that ends its processes with us (a terminal, a launcher) leaves
    // the drive alone; a job that may not be left refuses with ERROR_ACCESS_DENIED, and the engine
    // then stays in it.
    constexpr DWORD flags =
        CREATE_NO_WINDOW | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT;
    PROCESS_INFORMATION started{};
    for (const DWORD breakaway : {DWORD(CREATE_BREAKAWAY_FROM_JOB), DWORD(0)}) {
        std::wstring line = commandLine;
        if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags | breakaway,
                           childEnvironment.data(), nullptr, &startup.StartupInfo, &started))
            break;
        const DWORD failure = GetLastError();
        if (failure != ERROR_ACCESS_DENIED || breakaway == 0)
            return std::unexpected(failure);
    }
    const OwnedHandle process(started.hProcess);
    const OwnedHandle thread(started.hThread);
    return ProcessId{started.dwProcessId, creationTime(process.get()).value_or(0)};
}

std::optional<std::uint64_t> processStartTime(unsigned long pid) {
    const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return std::nullopt;
    return creationTime(process.get());
}

namespace {

// The process, opened to wait on and end it, when the id still names it.
OwnedHandle openSame(const ProcessId& id, DWORD access) {
    OwnedHandle process(OpenProcess(access | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id.pid));
    if (process && creationTime(process.get()) != id.startTime)
        process.reset();
    return process;
}

} // namespace

bool hasExited(const ProcessId& id) {
    const OwnedHandle process = openSame(id, 0);
    return !process || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

void killProcess(const ProcessId& id) {
    const OwnedHandle process = openSame(id, PROCESS_TERMINATE);
    if (process && WaitForSingleObject(process.get(), 0) != WAIT_OBJECT_0)
        TerminateProcess(process.get(), 1);
}

bool waitForExit(const ProcessId& id, std::chrono::milliseconds timeout) {
    const OwnedHandle process = openSame(id, 0);
    return !process || WaitForSingleObject(process.get(), msUntil(deadlineAfter(timeout))) == WAIT_OBJECT_0;
}

std::expected<void, unsigned long> interruptEngine(const ProcessId& id) {
    const OwnedHandle process = openSame(id, 0);
    if (!process || WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0)
        return std::unexpected(ERROR_INVALID_PARAMETER);
    // A process has at most one console, and this is the whole process's: one stop at a time. A
    // console program cannot attach to another console while it has its own, so it lets go of its
    // own first; a windowed application has none.
    static std::mutex consoleMutex;
    const std::lock_guard lock(consoleMutex);
    // An engine found only by its command line may not lead its own process group: then the event
    // reaches every program on its console, this one included.
    const InterruptSending sending;
    FreeConsole();
    if (!AttachConsole(id.pid))
        return std::unexpected(GetLastError());
    // An engine that this application started leads its own process group, so the event reaches it
    // (and what it started) alone.
    const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, id.pid);
    const DWORD error = GetLastError();
    FreeConsole();
    if (!sent)
        return std::unexpected(error);
    return {};
}

bool stopEngine(const ProcessId& id, std::chrono::milliseconds interruptWait, std::chrono::milliseconds killWait) {
    if (interruptEngine(id) && waitForExit(id, interruptWait))
        return true;
    killProcess(id);
    return waitForExit(id, killWait);
}

std::expected<void, unsigned long> endWithThisProcess(unsigned long pid) {
    // One job for the process's whole life: its handle is never closed, so the system closes it,
    // and ends the job's processes, when this process ends, however it ends.
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (!made)
            return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            return HANDLE(nullptr);
        }
        return made;
    }();
    if (!job)
        return std::unexpected(GetLastError() ? GetLastError() : ERROR_INVALID_HANDLE);
    const OwnedHandle process(OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid));
    if (!process || !AssignProcessToJobObject(job, process.get()))
        return std::unexpected(GetLastError());
    return {};
}

} // namespace halvora::platform::win32
