// Start at login: the per-user Run value and the Startup settings' switch beside it.
#include "WinCheck.h"

#include <windows.h>

#include "ChildRunner.h"
#include "platform/win32/RunValue.h"

using namespace halvora::platform;

namespace {

// Per-user Run key under HKEY_CURRENT_USER, whose values hold the command lines started at login.
const std::string kRun = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Key where the Startup settings keep the switch of each Run value as binary data under the same
// value name.
const std::string kApproved = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The path of this test executable, which each entry here records as its program.
std::filesystem::path thisProgram() {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

// size comes back in bytes including the terminating null, so 10 characters return 22 bytes and
// give back 10; a value that is missing, not REG_SZ or longer than the 2048-character buffer reads
// as nullopt.
std::optional<std::string> runValue(const std::string& name) {
    wchar_t data[2048];
    DWORD size = sizeof data;
    if (RegGetValueW(HKEY_CURRENT_USER, win32::widen(kRun).c_str(), win32::widen(name).c_str(), RRF_RT_REG_SZ, nullptr,
                     data, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return win32::narrow(std::wstring(data, size / sizeof(wchar_t) - 1));
}

void setValue(const std::string& key, const std::string& name, DWORD type, const void* data, DWORD size) {
    WIN_CHECK(RegSetKeyValueW(HKEY_CURRENT_USER, win32::widen(key).c_str(), win32::widen(name).c_str(), type, data,
                              size) == ERROR_SUCCESS);
}

// The size passed is in bytes including the terminating null: "ab" is written as (2 + 1) * 2 = 6
// bytes.
void setRunValue(const std::string& name, const std::string& line) {
    const std::wstring text = win32::widen(line);
    setValue(kRun, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// An error from isRunValueEnabled fails the test, so callers get only yes or no.
bool enabled(const win32::RunEntry& entry) {
    const auto answer = win32::isRunValueEnabled(entry);
    if (!answer)
        ::wincheck::fail(__FILE__, __LINE__, "could not tell: " + answer.error());
    return *answer;
}

// Every entry runs this program with --autostart and differs only in its name, so each test works
// on a value of its own.
win32::RunEntry entryNamed(const std::string& name) {
    return {name, thisProgram(), {"--autostart"}};
}

} // namespace

WIN_TEST(runValueIsEnabledReadAndRemoved) {
    const auto entry = entryNamed("Halvora");
    // The check presumes no value of this name is left over from an earlier run.
    WIN_CHECK(!enabled(entry));
    WIN_CHECK(win32::enableRunValue(entry).has_value());
    WIN_COMPARE_TEXT(runValue("Halvora").value_or("-"),
                     "\"" + win32::narrow(thisProgram().wstring()) + "\" --autostart");
    WIN_CHECK(enabled(entry));
    WIN_CHECK(win32::enableRunValue(entry).has_value()); // every start enables it again
    WIN_CHECK(enabled(entry));
    WIN_CHECK(win32::disableRunValue(entry).has_value());
    // Disabling removes the Run value itself, not only its switch.
    WIN_CHECK(!runValue("Halvora"));
    WIN_CHECK(!enabled(entry));
    WIN_CHECK(win32::disableRunValue(entry).has_value()); // nothing to remove is fine
}

WIN_TEST(switchTurnedOffInStartupSettingsStaysOff) {
    const auto entry = entryNamed("Halvora-switch");
    struct Case {
        const char* name;
        unsigned char firstByte;
        bool staysOn;
    };
    // Only the first byte differs: 0x02 is expected to read as on, 0x03 and 0x07 as off.
    const Case cases[] = {{"switched on", 0x02, true}, {"switched off", 0x03, false}, {"off, other bits", 0x07, false}};
    for (const Case& c : cases) {
        WIN_CHECK(win32::enableRunValue(entry).has_value());
        const unsigned char approval[12] = {c.firstByte, 0, 0, 0, 0xd1, 0xa2, 0xb3, 0xc4, 0xd5, 0xe6, 0xf7, 0x01};
        // The bytes are written straight into the Startup settings value, as the settings
        // themselves would write them.
        setValue(kApproved, entry.name, REG_BINARY, approval, sizeof approval);
        WIN_CHECK(enabled(entry) == c.staysOn);
        // Enabling again on the next start leaves the user's switch as it is.
        WIN_CHECK(win32::enableRunValue(entry).has_value());
        WIN_CHECK(enabled(entry) == c.staysOn);
        // Even when switched off, the Run value is still there.
        WIN_CHECK(runValue(entry.name).has_value());
        // Turning it off in the application forgets the switch, so turning it on again starts it.
        WIN_CHECK(win32::disableRunValue(entry).has_value());
        WIN_CHECK(win32::enableRunValue(entry).has_value());
        WIN_CHECK(enabled(entry));
        // Each case ends disabled, so the next starts with neither value present.
        WIN_CHECK(win32::disableRunValue(entry).has_value());
    }
}

WIN_TEST(runValueOfAnotherInstalledCopyIsLeftAlone) {
    const auto entry = entryNamed("Halvora-copies");
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    // reg.exe in the system folder is a file that exists and is not this program.
    const std::string otherCopy = "\"" + win32::narrow(system) + "\\reg.exe\" --autostart";
    struct Case {
        const char* name;
        std::string recorded;
        bool kept;
    };
    // Only a recorded line whose program is another existing file is kept; a missing program, this
    // program with other arguments, or an empty line is replaced by this entry's line.
    const Case cases[] = {
        {"another copy that exists", otherCopy, true},
        {"a copy that is gone", "\"C:\\Gone\\Halvora.exe\" --autostart", false},
        {"this copy, older arguments", "\"" + win32::narrow(thisProgram().wstring()) + "\"", false},
        {"nothing recorded", "", false},
    };
    for (const Case& c : cases) {
        setRunValue(entry.name, c.recorded);
        WIN_CHECK(win32::enableRunValue(entry).has_value());
        const std::string now = runValue(entry.name).value_or("-");
        if (c.kept)
            WIN_COMPARE_TEXT(now, c.recorded);
        else
            WIN_COMPARE_TEXT(now, "\"" + win32::narrow(thisProgram().wstring()) + "\" --autostart");
    }
    WIN_CHECK(win32::disableRunValue(entry).has_value());
}

WIN_TEST(runValueQuotesArgumentsAndUsesBackslashes) {
    // The forward slashes in the program's path become backslashes, and the last argument holds a
    // space, quotes and a trailing backslash.
    win32::RunEntry entry{"Halvora-quoting", "C:/Program Files/Halvora/Halvora.exe", {"--autostart", "a \"b\" c\\"}};
    WIN_CHECK(win32::enableRunValue(entry).has_value());
    const std::string line = runValue(entry.name).value_or("-");
    // Inside the quotes each quote gets a backslash before it and the trailing backslash is
    // doubled, so it does not escape the closing quote.
    WIN_COMPARE_TEXT(line, "\"C:\\Program Files\\Halvora\\Halvora.exe\" --autostart \"a \\\"b\\\" c\\\\\"");
    int count = 0;
    // Parsing the line back must give three items, the program, --autostart and the last argument
    // unchanged.
    wchar_t** argv = CommandLineToArgvW(win32::widen(line).c_str(), &count);
    WIN_CHECK(argv && count == 3);
    WIN_COMPARE_TEXT(win32::narrow(argv[2]), "a \"b\" c\\");
    // The array CommandLineToArgvW returns is freed with LocalFree.
    LocalFree(argv);
    WIN_CHECK(win32::disableRunValue(entry).has_value());
}

WIN_TEST(programOfARecordedCommandLine) {
    struct Case {
        const char* line;
        const char* program;
    };
    // The program is the quoted part, or the text up to the first space when unquoted; leading
    // spaces and tabs are skipped, an unclosed quote takes the rest of the line, and a blank line
    // gives an empty program.
    const Case cases[] = {
        {"\"C:\\Program Files\\Halvora\\Halvora.exe\" --autostart", "C:\\Program Files\\Halvora\\Halvora.exe"},
        {"C:\\Halvora\\Halvora.exe --autostart", "C:\\Halvora\\Halvora.exe"},
        {"  \t\"C:\\a b\\h.exe\"", "C:\\a b\\h.exe"},
        {"\"C:\\unterminated\\h.exe --autostart", "C:\\unterminated\\h.exe --autostart"},
        {"C:\\Halvora\\Halvora.exe", "C:\\Halvora\\Halvora.exe"},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases)
        WIN_COMPARE_TEXT(win32::commandLineProgram(c.line), c.program);
}
