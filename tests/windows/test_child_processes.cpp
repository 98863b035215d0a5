// Children started without a window: both output streams drained, the time limit, Windows argument
// quoting, the engine start that outlives its parent and holds nothing of ours, and finding a
// process by its command line.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <thread>

#include <windows.h>

#include <shellapi.h>

#include "WinCheck.h"

#include "platform/win32/ChildProcess.h"
#include "platform/win32/ConsoleEvents.h"
#include "platform/win32/OwnedHandle.h"
#include "platform/win32/ProcessList.h"
#include "platform/win32/WideText.h"

using namespace halvora::platform::win32;
using namespace std::chrono_literals;

namespace {

// Beyond what a pipe buffers, so that a child writing it waits unless someone reads.
constexpr std::size_t kFlood = 1 << 20;
// What a child that must be ended waits at most before giving up by itself.
constexpr DWORD kLongSleepMs = 120'000;

std::wstring thisExecutable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (size < path.size()) {
            path.resize(size);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string thisExecutableUtf8() {
    return narrow(thisExecutable());
}

std::string thisImageName() {
    return narrow(std::filesystem::path(thisExecutable()).filename().wstring());
}

// A folder of the test's own below the temp folder, removed at the end of the test.
class TempFolder {
public:
    TempFolder() {
        m_path = std::filesystem::temp_directory_path() /
                 (L"halvora-test-" + std::to_wstring(GetCurrentProcessId()) + L'-' + std::to_wstring(counter()++));
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    static int& counter() {
        static int value = 0;
        return value;
    }
    std::filesystem::path m_path;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Waits for a file that another process writes in one go, at most timeout.
std::string waitForFile(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string text = readFile(path);
        if (!text.empty() && text.back() == '\n')
            return text;
        if (std::chrono::steady_clock::now() >= deadline)
            ::wincheck::fail(__FILE__, __LINE__, "waited 10 s for " + narrow(path.wstring()) + " to be written");
        std::this_thread::sleep_for(20ms);
    }
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
    // Written under another name and renamed, so a reader never sees half of it.
    const std::filesystem::path part = path.wstring() + L".part";
    {
        std::ofstream file(part, std::ios::binary);
        file << text;
    }
    std::filesystem::rename(part, path);
}

std::string uppercase(std::string text) {
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Writes to a standard stream as it is: the C runtime's streams turn "\n" into "\r\n".
void writeTo(DWORD stream, const std::string& text) {
    DWORD written = 0;
    for (std::size_t at = 0; at < text.size(); at += written) {
        if (!WriteFile(GetStdHandle(stream), text.data() + at, static_cast<DWORD>(text.size() - at), &written, nullptr))
            return;
    }
}

std::string describe(const ProcessId& id) {
    return std::to_string(id.pid) + " " + std::to_string(id.startTime) + "\n";
}

ProcessId parseId(const std::string& text) {
    std::istringstream fields(text);
    ProcessId id;
    fields >> id.pid >> id.startTime;
    return id;
}

// Ends a process the test started when the test ends, however it ends.
struct EndsWithTest {
    ProcessId id;
    ~EndsWithTest() {
        if (id.pid) {
            killProcess(id);
            waitForExit(id, 5s);
        }
    }
};

std::string failureText(const ChildFailure& failure) {
    return failure.kind == ChildFailure::Kind::TimedOut ? std::string("timed out")
                                                        : "not started, error " + std::to_string(failure.error);
}

ChildOutput runOrFail(const std::vector<std::string>& arguments, const std::optional<std::string>& input = std::nullopt,
                      std::chrono::milliseconds limit = 60s) {
    auto run = runHidden(thisExecutableUtf8(), arguments, input, limit);
    if (!run)
        ::wincheck::fail(__FILE__, __LINE__, "the helper child was " + failureText(run.error()));
    return *run;
}

std::string pattern(char first, std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = char(first + i % 23);
    return text;
}

} // namespace

// Writes the flood to both streams in turns, so that each fills while the other is written.
WIN_CHILD_ROLE(flood) {
    const std::string out = pattern('a', kFlood);
    const std::string err = pattern('A', kFlood);
    constexpr std::size_t chunk = 4096;
    for (std::size_t at = 0; at < kFlood; at += chunk) {
        writeTo(STD_OUTPUT_HANDLE, out.substr(at, chunk));
        writeTo(STD_ERROR_HANDLE, err.substr(at, chunk));
    }
    return arguments.empty() ? 0 : std::stoi(arguments[0]);
}

// Copies its input to its output, all of it read before anything is written back.
WIN_CHILD_ROLE(echo) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    std::string all;
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(in, buffer, sizeof buffer, &count, nullptr) && count > 0)
        all.append(buffer, count);
    writeTo(STD_OUTPUT_HANDLE, all);
    return 0;
}

// Writes each argument it was given, as the C runtime split them, one a line in UTF-8.
WIN_CHILD_ROLE(arguments) {
    for (const std::wstring& argument : arguments)
        writeTo(STD_OUTPUT_HANDLE, narrow(argument) + '\n');
    return 0;
}

// Waits, long; with a file name first, after starting a grandchild that waits too and writing its
// id into that file.
WIN_CHILD_ROLE(wait) {
    if (!arguments.empty()) {
        const auto grandchild = startDetached(thisExecutable(), {"--child", "wait"}, arguments[0] + L".log");
        if (!grandchild)
            return 2;
        writeFile(arguments[0], describe(*grandchild));
    }
    Sleep(kLongSleepMs);
    return 0;
}

// Writes to both of its streams (the log), then waits.
WIN_CHILD_ROLE(engine) {
    writeTo(STD_OUTPUT_HANDLE, "engine output\n");
    writeTo(STD_ERROR_HANDLE, "engine error\n");
    Sleep(kLongSleepMs);
    return 0;
}

// Starts an engine with its log and writes the engine's id into a file, then ends.
WIN_CHILD_ROLE(starter) {
    const auto engine = startDetached(thisExecutable(), {"--child", "engine"}, arguments.at(1));
    if (!engine) {
        writeFile(arguments.at(0), "failed " + std::to_string(engine.error()) + "\n");
        return 2;
    }
    writeFile(arguments.at(0), describe(*engine));
    return 0;
}

WIN_TEST(bothOutputStreamsBeyondAPipeBufferAreDrained) {
    const ChildOutput output = runOrFail({"--child", "flood", "3"});
    WIN_CHECK(output.exitCode == 3);
    WIN_CHECK(output.standardOutput.size() == kFlood);
    WIN_CHECK(output.standardError.size() == kFlood);
    WIN_CHECK(output.standardOutput == pattern('a', kFlood));
    WIN_CHECK(output.standardError == pattern('A', kFlood));
}

WIN_TEST(inputBeyondAPipeBufferReachesTheChildAndIsClosed) {
    // The child reads everything before it writes: the input must be closed after it, or it waits for ever.
    const std::string input = pattern('0', 3 * kFlood / 2);
    const ChildOutput output = runOrFail({"--child", "echo"}, input);
    WIN_CHECK(output.exitCode == 0);
    WIN_CHECK(output.standardOutput == input);
    // Without input the child reads an empty stream at once.
    WIN_CHECK(runOrFail({"--child", "echo"}).standardOutput.empty());
}

WIN_TEST(argumentsArriveAsTheyWereGiven) {
    const std::vector<std::string> arguments{"plain",
                                             "two words",
                                             "",
                                             "\"",
                                             "say \"hi\"",
                                             "C:\\dir\\",
                                             "C:\\dir with space\\",
                                             "\\\\\"",
                                             "tab\there",
                                             "a\\\\b",
                                             "Zoë Grüße",
                                             "東京",
                                             "--config=C:\\a b\\rclone.conf"};
    std::vector<std::string> items{"--child", "arguments"};
    items.insert(items.end(), arguments.begin(), arguments.end());
    const ChildOutput output = runOrFail(items);
    std::string expected;
    for (const std::string& argument : arguments)
        expected += argument + '\n';
    WIN_COMPARE_TEXT(output.standardOutput, expected);

    // The system's own splitting gives each quoted argument back.
    for (const std::string& argument : arguments) {
        const std::wstring line = commandLineOf(L"C:\\Program Files\\p.exe", {widen(argument)});
        int count = 0;
        wchar_t** split = CommandLineToArgvW(line.c_str(), &count);
        WIN_CHECK(count == 2);
        const std::string back = narrow(split[1]);
        const std::string program = narrow(split[0]);
        LocalFree(split);
        WIN_COMPARE_TEXT(back, argument);
        WIN_COMPARE_TEXT(program, "C:\\Program Files\\p.exe");
    }
}

WIN_TEST(aChildPastItsTimeLimitIsEndedWithWhatItStarted) {
    TempFolder folder;
    const std::filesystem::path idFile = folder.path() / L"grandchild";
    const auto started = std::chrono::steady_clock::now();
    const auto run = runHidden(thisExecutableUtf8(), {"--child", "wait", narrow(idFile.wstring())}, std::nullopt, 5s);
    WIN_CHECK(!run.has_value());
    WIN_CHECK(run.error().kind == ChildFailure::Kind::TimedOut);
    WIN_CHECK(std::chrono::steady_clock::now() - started < std::chrono::milliseconds(kLongSleepMs / 2));
    // The grandchild, started as an engine is, could not leave the run's job (which lets nothing
    // leave) and went with the child.
    const ProcessId grandchild = parseId(waitForFile(idFile, 10s));
    EndsWithTest cleanup{grandchild};
    WIN_CHECK(grandchild.pid != 0);
    WIN_CHECK(waitForExit(grandchild, 10s));
}

WIN_TEST(aMissingProgramIsNotStarted) {
    const auto run = runHidden("halvora-no-such-program", {}, std::nullopt, 10s);
    WIN_CHECK(!run.has_value());
    WIN_CHECK(run.error().kind == ChildFailure::Kind::NotStarted);
    WIN_CHECK(run.error().error == ERROR_FILE_NOT_FOUND);
    const auto path = runHidden("C:\\halvora\\missing.exe", {}, std::nullopt, 10s);
    WIN_CHECK(!path.has_value() && path.error().kind == ChildFailure::Kind::NotStarted);
}

WIN_TEST(argumentsTheSystemWouldChangeAreRefusedUnstarted) {
    // The first would reach the child with U+FFFD in it, the second cut at its NUL: another remote
    // than the one meant ("gdrive-1:" instead of "gdrive-1\0x:").
    TempFolder folder;
    for (const std::string& argument : {std::string("gdrive-\xff:"), std::string("gdrive-1\0x:", 11)}) {
        const auto run = runHidden(thisExecutableUtf8(), {"--child", "arguments", argument}, std::nullopt, 30s);
        WIN_CHECK(!run.has_value());
        WIN_CHECK(run.error().kind == ChildFailure::Kind::NotStarted);
        const auto engine =
            startDetached(thisExecutable(), {"--child", "engine", argument}, folder.path() / L"engine.log");
        WIN_CHECK(!engine.has_value());
        if (engine)
            killProcess(*engine);
    }
    WIN_CHECK(runHidden(thisExecutableUtf8(),
                        {"--child", "arguments",
                         "a\xff"
                         "b"},
                        std::nullopt, 30s)
                  .error()
                  .error == ERROR_NO_UNICODE_TRANSLATION);
    WIN_CHECK(runHidden(thisExecutableUtf8(), {"--child", "arguments", std::string("a\0b", 3)}, std::nullopt, 30s)
                  .error()
                  .error == ERROR_INVALID_PARAMETER);
}

WIN_TEST(aBareProgramNameIsFoundOnTheSearchPath) {
    // cmd.exe is on every system's search path, Wine's too.
    const auto found = findProgram("cmd");
    WIN_CHECK(found.has_value());
    WIN_CHECK(found->is_absolute());
    WIN_CHECK(found->filename() == L"cmd.exe");
    const auto run = runHidden("cmd", {"/c", "exit 7"}, std::nullopt, 30s);
    WIN_CHECK(run.has_value() && run->exitCode == 7);
}

// Writes the value of each variable it is named, one a line, into its log, then ends.
WIN_CHILD_ROLE(variables) {
    for (const std::wstring& name : arguments) {
        wchar_t value[256]{};
        const DWORD size = GetEnvironmentVariableW(name.c_str(), value, 256);
        writeTo(STD_OUTPUT_HANDLE, narrow(name) + '=' + (size ? narrow(value) : std::string("<none>")) + '\n');
    }
    return 0;
}

WIN_TEST(anEnvironmentBlockPutsAdditionsOverTheInheritedItemsInNameOrder) {
    const std::wstring block =
        environmentBlock({L"=C:=C:\\work", L"Path=C:\\bin", L"rc_user=old", L"Zeta=z"}, {L"RC_USER=new", L"Alpha=a=b"});
    const std::wstring expected = std::wstring(L"=C:=C:\\work") + L'\0' + L"Alpha=a=b" + L'\0' + L"Path=C:\\bin" +
                                  L'\0' + L"RC_USER=new" + L'\0' + L"Zeta=z" + L'\0' + L'\0';
    WIN_COMPARE_TEXT(narrow(block), narrow(expected));
    WIN_COMPARE_TEXT(narrow(environmentBlock({}, {})), std::string(1, '\0'));
}

WIN_TEST(anEngineGetsItsSecretsThroughItsEnvironment) {
    TempFolder folder;
    const std::filesystem::path log = folder.path() / L"engine.log";
    SetEnvironmentVariableW(L"HALVORA_TEST_KEPT", L"inherited");
    SetEnvironmentVariableW(L"HALVORA_TEST_SECRET", L"stale");
    const auto engine =
        startDetached(thisExecutable(), {"--child", "variables", "HALVORA_TEST_SECRET", "HALVORA_TEST_KEPT"}, log,
                      {"halvora_test_secret=fresh-secret"});
    SetEnvironmentVariableW(L"HALVORA_TEST_KEPT", nullptr);
    SetEnvironmentVariableW(L"HALVORA_TEST_SECRET", nullptr);
    WIN_CHECK(engine.has_value());
    EndsWithTest cleanup{*engine};
    WIN_CHECK(waitForExit(*engine, 30s));
    WIN_COMPARE_TEXT(readFile(log), "HALVORA_TEST_SECRET=fresh-secret\nHALVORA_TEST_KEPT=inherited\n");
}

WIN_TEST(anEngineOutlivesItsStarterAndHoldsOnlyItsLog) {
    TempFolder folder;
    const std::filesystem::path idFile = folder.path() / L"engine-id";
    const std::filesystem::path log = folder.path() / L"engine.log";

    // The starter writes into a pipe that we read; it runs in a job that ends its processes when
    // the job is closed, as a terminal or a launcher does, but lets them leave.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    WIN_CHECK(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    OwnedHandle reader(readEnd), writer(writeEnd);
    SetHandleInformation(reader.get(), HANDLE_FLAG_INHERIT, 0);
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    WIN_CHECK(bool(job));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    WIN_CHECK(SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = writer.get();
    startup.hStdOutput = writer.get();
    startup.hStdError = writer.get();
    std::wstring line = commandLineOf(thisExecutable(), {L"--child", L"starter", idFile.wstring(), log.wstring()});
    PROCESS_INFORMATION started{};
    WIN_CHECK(CreateProcessW(thisExecutable().c_str(), line.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &started));
    const OwnedHandle starter(started.hProcess), starterThread(started.hThread);
    WIN_CHECK(AssignProcessToJobObject(job.get(), starter.get()));
    ResumeThread(starterThread.get());
    WIN_CHECK(WaitForSingleObject(starter.get(), 30'000) == WAIT_OBJECT_0);
    DWORD starterExit = 1;
    GetExitCodeProcess(starter.get(), &starterExit);
    const std::string idText = readFile(idFile);
    if (starterExit != 0)
        ::wincheck::fail(__FILE__, __LINE__, "the starter ended with " + std::to_string(starterExit) + ": " + idText);
    const ProcessId engine = parseId(idText);
    EndsWithTest cleanup{engine};
    WIN_CHECK(engine.pid != 0 && engine.startTime != 0);

    // The starter is gone and its job closed: the engine is still there.
    job.reset();
    Sleep(200);
    WIN_CHECK(!hasExited(engine));

    // Nobody holds the pipe's writing end any more (the engine got only its log): it reads as ended.
    writer.reset();
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        DWORD available = 0;
        if (!PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr))
            ended = GetLastError() == ERROR_BROKEN_PIPE;
        else if (available > 0)
            ReadFile(reader.get(), std::string(available, '\0').data(), available, &available, nullptr);
        else
            Sleep(20);
    }
    WIN_CHECK(ended);

    // Both of the engine's streams went to its log.
    const auto logDeadline = std::chrono::steady_clock::now() + 10s;
    std::string logText;
    while (std::chrono::steady_clock::now() < logDeadline &&
           (logText = readFile(log)).find("engine error") == std::string::npos)
        Sleep(20);
    WIN_CHECK(logText.find("engine output") != std::string::npos);
    WIN_CHECK(logText.find("engine error") != std::string::npos);

    killProcess(engine);
    WIN_CHECK(waitForExit(engine, 10s));
    WIN_CHECK(hasExited(engine));
}

WIN_TEST(anEngineStartsInAJobThatMayNotBeLeft) {
    TempFolder folder;
    const std::filesystem::path idFile = folder.path() / L"engine-id";
    const std::filesystem::path log = folder.path() / L"engine.log";
    // The starter's job ends its processes with it and refuses to let any leave.
    OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    WIN_CHECK(SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    std::wstring line = commandLineOf(thisExecutable(), {L"--child", L"starter", idFile.wstring(), log.wstring()});
    PROCESS_INFORMATION started{};
    WIN_CHECK(CreateProcessW(thisExecutable().c_str(), line.data(), nullptr, nullptr, FALSE,
                             CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &startup, &started));
    const OwnedHandle starter(started.hProcess), starterThread(started.hThread);
    WIN_CHECK(AssignProcessToJobObject(job.get(), starter.get()));
    ResumeThread(starterThread.get());
    WIN_CHECK(WaitForSingleObject(starter.get(), 30'000) == WAIT_OBJECT_0);
    const std::string idText = readFile(idFile);
    DWORD starterExit = 1;
    GetExitCodeProcess(starter.get(), &starterExit);
    if (starterExit != 0)
        ::wincheck::fail(__FILE__, __LINE__, "the starter ended with " + std::to_string(starterExit) + ": " + idText);
    const ProcessId engine = parseId(idText);
    EndsWithTest cleanup{engine};
    WIN_CHECK(!hasExited(engine));
    // It could not leave the job, so it goes with it: started all the same, but no longer on its own.
    job.reset();
    WIN_CHECK(waitForExit(engine, 10s));
}

WIN_TEST(anEngineIsFoundByItsCommandLine) {
    TempFolder folder;
    const std::vector<std::string> arguments{
        "--child", "engine", "gdrive-Zoë:", "東京 drive", "--config", "C:\\Users\\Ann Lee\\rclone.conf"};
    const auto engine = startDetached(thisExecutable(), arguments, folder.path() / L"engine.log");
    WIN_CHECK(engine.has_value());
    EndsWithTest cleanup{*engine};

    std::vector<std::wstring> wide;
    for (const std::string& argument : arguments)
        wide.push_back(widen(argument));
    const std::string expected = narrow(commandLineOf(thisExecutable(), wide));
    // A process has its command line as soon as it exists.
    const std::vector<RunningProcess> found = processesNamed({uppercase(thisImageName()), "Halvora-Engine.exe"});
    const auto match = std::find_if(found.begin(), found.end(),
                                    [&](const RunningProcess& process) { return process.id.pid == engine->pid; });
    WIN_CHECK(match != found.end());
    WIN_COMPARE_TEXT(match->commandLine, expected);
    WIN_COMPARE_TEXT(match->imageName, thisImageName());
    WIN_CHECK(match->id.startTime == engine->startTime);
    // Never this process itself, whose name matches too.
    WIN_CHECK(std::none_of(found.begin(), found.end(),
                           [](const RunningProcess& process) { return process.id.pid == GetCurrentProcessId(); }));
    // Other names find nothing of ours.
    for (const RunningProcess& process : processesNamed({"Halvora-Engine.exe"}))
        WIN_CHECK(process.id.pid != engine->pid);
}

// Says in a file when its console asks it to end, then ends.
WIN_CHILD_ROLE(console) {
    static std::wstring file;
    file = arguments.at(0);
    static HANDLE ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    callOnConsoleEnd([] {
        writeFile(file, "asked to end\n");
        SetEvent(ended);
    });
    writeFile(file + L".ready", "ready\n");
    return WaitForSingleObject(ended, kLongSleepMs) == WAIT_OBJECT_0 ? 0 : 3;
}

// Takes every console event and does nothing about it, as an engine stuck in its work would.
WIN_CHILD_ROLE(deaf) {
    SetConsoleCtrlHandler([](DWORD) -> BOOL { return TRUE; }, TRUE);
    writeFile(arguments.at(0) + L".ready", "ready\n");
    Sleep(kLongSleepMs);
    return 0;
}

namespace {

// An engine started as a mount's is, playing a role that writes "<file>.ready" once it listens.
struct StartedEngine {
    ProcessId id;
    OwnedHandle handle;
};

StartedEngine startEngineRole(const TempFolder& folder, const char* role, const std::filesystem::path& file) {
    const auto engine = startDetached(thisExecutable(), {"--child", role, narrow(file.wstring())},
                                      folder.path() / (narrow(file.filename().wstring()) + ".log"));
    if (!engine)
        ::wincheck::fail(__FILE__, __LINE__, "the engine was not started: error " + std::to_string(engine.error()));
    StartedEngine started{
        *engine, OwnedHandle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, engine->pid))};
    waitForFile(file.wstring() + L".ready", 10s);
    return started;
}

unsigned long exitCodeOf(const OwnedHandle& process) {
    DWORD code = 259;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

} // namespace

WIN_TEST(aStoppedEngineGetsCtrlBreakAndEndsByItself) {
    TempFolder folder;
    const std::filesystem::path file = folder.path() / L"console";
    StartedEngine engine = startEngineRole(folder, "console", file);
    EndsWithTest cleanup{engine.id};
    // The engine has a hidden console of its own and leads its own process group: the stop
    // reaches it there, and it ends by itself (status 0) instead of being ended (status 1).
    if (const auto sent = interruptEngine(engine.id); !sent) {
        // Wine 8 attaches to the engine's console but then refuses the event itself.
        WIN_CHECK(stopEngine(engine.id, 300ms, 10s));
        ::wincheck::skip("Ctrl+Break could not be sent to the engine's console (error " + std::to_string(sent.error()) +
                         "); it was ended instead");
    }
    WIN_CHECK(stopEngine(engine.id, 20s, 10s));
    WIN_CHECK(WaitForSingleObject(engine.handle.get(), 0) == WAIT_OBJECT_0);
    WIN_COMPARE_TEXT(readFile(file), "asked to end\n");
    WIN_CHECK(exitCodeOf(engine.handle) == 0);
}

WIN_TEST(anEngineThatIgnoresCtrlBreakIsEndedAfterTheWait) {
    TempFolder folder;
    const std::filesystem::path file = folder.path() / L"deaf";
    StartedEngine engine = startEngineRole(folder, "deaf", file);
    EndsWithTest cleanup{engine.id};
    // Under Wine the event cannot be sent (see above): the engine is then ended at once.
    WIN_CHECK(stopEngine(engine.id, 300ms, 10s));
    WIN_CHECK(WaitForSingleObject(engine.handle.get(), 0) == WAIT_OBJECT_0);
    WIN_CHECK(exitCodeOf(engine.handle) == 1);
    // An engine that has ended gets nothing more.
    WIN_CHECK(!interruptEngine(engine.id).has_value());
}

WIN_TEST(interruptsAreIgnoredWhileOneIsSentAndJustAfter) {
    // Stopping an engine that does not lead its own process group sends its Ctrl+Break to every
    // program on its console, this one too; the system delivers it later, on a thread of its own.
    // An engine stopped by an earlier case may still hold the window open for a moment.
    for (int i = 0; i < 100 && consoleInterruptsIgnored(); ++i)
        Sleep(50);
    WIN_CHECK(!consoleInterruptsIgnored());
    {
        const InterruptSending sending(0ms);
        WIN_CHECK(consoleInterruptsIgnored());
        {
            const InterruptSending nested(0ms);
            WIN_CHECK(consoleInterruptsIgnored());
        }
        WIN_CHECK(consoleInterruptsIgnored());
    }
    WIN_CHECK(!consoleInterruptsIgnored());
    { const InterruptSending sending(1h); }
    // Ended, but an event it caused may still be on its way.
    WIN_CHECK(consoleInterruptsIgnored());
}
