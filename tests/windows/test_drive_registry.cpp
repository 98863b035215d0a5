// A drive's name and icon in the registry, written and removed through the real reg.exe, and the
// PowerShell scripts that go with them (Wine's PowerShell only exits, so those are checked as text).
#include "WinCheck.h"

#include "ChildRunner.h"
#include "base/WindowsCommandText.h"
#include "platform/win32/DriveRegistry.h"
#include "platform/win32/Toast.h"

using namespace halvora::platform;
namespace base = halvora::base;

namespace {

const std::string kDriveIcons = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\";
const std::string kExplorerDrives = "Software\\Classes\\Applications\\Explorer.exe\\Drives\\";

struct Call {
    std::string program;
    std::vector<std::string> arguments;
};

// Runs each program for real and remembers the calls.
struct RecordingRunner {
    std::vector<Call> calls;
    win32::CommandRunner runner() {
        return [this](const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds limit) {
            calls.push_back({program, arguments});
            return ::wincheck::runChild(program, arguments, limit);
        };
    }
    std::string programs() const {
        std::string out;
        for (const auto& call : calls)
            out += (out.empty() ? "" : " ") + call.program;
        return out;
    }
};

} // namespace

WIN_TEST(driveEntriesAreWrittenReadBackAndRemoved) {
    struct Case {
        const char* letter;
        const char* label;
        const char* icon;
        const char* stored;
    };
    const Case cases[] = {
        {"G", "Google Drive (gdrive-1)", "C:\\Program Files\\Halvora\\icons\\gdrive.ico",
         "C:\\Program Files\\Halvora\\icons\\gdrive.ico"},
        {"Y", "Yandex Disk (\xd0\x9c\xd0\xbe\xd0\xb9 \xd0\xb4\xd0\xb8\xd1\x81\xd0\xba)", "C:\\icons\\yandex.ico",
         "C:\\icons\\yandex.ico"},
        {"P", "pCloud (Ann's \"work\" files)", "C:\\Users\\Ann O'Neil\\icons\\", "C:\\Users\\Ann O'Neil\\icons\\"},
        // As Qt writes a path: Explorer gets it with Windows' separators.
        {"O", "OneDrive (onedrive-1)", "C:/Program Files/Halvora/icons/onedrive.ico",
         "C:\\Program Files\\Halvora\\icons\\onedrive.ico"},
    };
    for (const Case& c : cases) {
        RecordingRunner run;
        win32::presentDrive(run.runner(), c.letter, c.label, std::string(c.icon));
        WIN_COMPARE_TEXT(run.programs(), "reg reg reg powershell");
        WIN_COMPARE_TEXT(::wincheck::currentUserDefaultValue(kDriveIcons + c.letter + "\\DefaultLabel").value_or("-"),
                         c.label);
        WIN_COMPARE_TEXT(::wincheck::currentUserDefaultValue(kDriveIcons + c.letter + "\\DefaultIcon").value_or("-"),
                         c.stored);
        WIN_COMPARE_TEXT(
            ::wincheck::currentUserDefaultValue(kExplorerDrives + c.letter + "\\DefaultIcon").value_or("-"), c.stored);
        WIN_COMPARE_TEXT(run.calls.back().arguments.back(), base::explorerRefreshScript());

        win32::forgetDrive(run.runner(), c.letter);
        WIN_CHECK(!::wincheck::currentUserKeyExists(kDriveIcons + c.letter));
        WIN_CHECK(!::wincheck::currentUserKeyExists(kExplorerDrives + c.letter));
    }
}

WIN_TEST(driveWithoutIconGetsOnlyItsLabelAndNoRefresh) {
    RecordingRunner run;
    win32::presentDrive(run.runner(), "M", "Mega (mega-1)", std::nullopt);
    WIN_COMPARE_TEXT(run.programs(), "reg");
    WIN_COMPARE_TEXT(::wincheck::currentUserDefaultValue(kDriveIcons + "M\\DefaultLabel").value_or("-"),
                     "Mega (mega-1)");
    WIN_CHECK(!::wincheck::currentUserDefaultValue(kDriveIcons + "M\\DefaultIcon"));
    WIN_CHECK(!::wincheck::currentUserKeyExists(kExplorerDrives + "M"));
    win32::forgetDrive(run.runner(), "M");
    WIN_CHECK(!::wincheck::currentUserKeyExists(kDriveIcons + "M"));
}

WIN_TEST(failingRunsAreIgnored) {
    int calls = 0;
    const win32::CommandRunner failing = [&calls](const std::string&, const std::vector<std::string>&,
                                                  std::chrono::milliseconds) {
        ++calls;
        return std::expected<win32::CommandOutcome, std::string>(std::unexpected("The system cannot find the file"));
    };
    win32::presentDrive(failing, "Q", "Dropbox (dropbox-1)", std::string("C:\\icons\\dropbox.ico"));
    win32::forgetDrive(failing, "Q");
    WIN_CHECK(calls == 6);
    // A missing entry is no failure to remove either.
    RecordingRunner run;
    win32::forgetDrive(run.runner(), "Q");
    WIN_COMPARE_TEXT(run.programs(), "reg reg");
}

WIN_TEST(explorerRefreshScriptCallsSHChangeNotify) {
    WIN_COMPARE_TEXT(base::explorerRefreshScript(),
                     "Add-Type -MemberDefinition '[DllImport(\"shell32.dll\")] public static extern void "
                     "SHChangeNotify(uint wEventId, uint uFlags, IntPtr dwItem1, IntPtr dwItem2);' -Name 'Shell32' "
                     "-Namespace 'Win32'; [Win32.Shell32]::SHChangeNotify(0x08000000, 0x0000, [IntPtr]::Zero, "
                     "[IntPtr]::Zero)");
    // The double quotes reach PowerShell: the command line that carries the script reads back as it.
    const std::wstring line =
        win32::widen(base::windowsCommandLine("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
                                              base::powershellArguments(base::explorerRefreshScript())));
    int count = 0;
    wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
    WIN_CHECK(argv != nullptr && count == 6);
    WIN_COMPARE_TEXT(win32::narrow(argv[5]), base::explorerRefreshScript());
    LocalFree(argv);
}

WIN_TEST(toastScriptQuotesEveryValue) {
    struct Case {
        const char* value;
        const char* quoted;
    };
    const Case cases[] = {
        {"Google Drive Connected", "Google Drive Connected"},
        {"C:\\Users\\Ann O'Neil\\icons\\gdrive.ico", "C:\\Users\\Ann O''Neil\\icons\\gdrive.ico"},
        {"it\xe2\x80\x99s \xe2\x80\x98here\xe2\x80\x99 \xe2\x80\x9a\xe2\x80\x9b", // U+2019, U+2018, U+201A, U+201B
         "it\xe2\x80\x99\xe2\x80\x99s \xe2\x80\x98\xe2\x80\x98here\xe2\x80\x99\xe2\x80\x99 "
         "\xe2\x80\x9a\xe2\x80\x9a\xe2\x80\x9b\xe2\x80\x9b"},
        {"\xe2\x80\x9c\x64ouble\xe2\x80\x9d \xe2\x80\x94 stays",
         "\xe2\x80\x9c\x64ouble\xe2\x80\x9d \xe2\x80\x94 stays"},
    };
    for (const Case& c : cases) {
        const std::string script = base::toastScript({c.value, c.value, c.value, c.value});
        const std::string quoted = std::string("'") + c.quoted + "'";
        // The picture goes as a file:/// URI with Windows' separators.
        WIN_CHECK(script.find("$imageNodes.Item(0).SetAttribute('src', 'file:///" + base::nativeSeparators(c.quoted) +
                              "')") != std::string::npos);
        WIN_CHECK(script.find("$nodes.Item(0).AppendChild($template.CreateTextNode(" + quoted + ")) | Out-Null") !=
                  std::string::npos);
        WIN_CHECK(script.find("$nodes.Item(1).AppendChild($template.CreateTextNode(" + quoted + ")) | Out-Null") !=
                  std::string::npos);
        WIN_CHECK(script.find("CreateToastNotifier(" + quoted + ")") != std::string::npos);
    }
}

WIN_TEST(toastPictureIsAFileUriWithWindowsSeparators) {
    const std::string script =
        base::toastScript({"Halvora", "Gdrive Connected", "G:", "C:/Program Files/Halvora/icons/gdrive.png"});
    WIN_CHECK(script.find("SetAttribute('src', 'file:///C:\\Program Files\\Halvora\\icons\\gdrive.png')") !=
              std::string::npos);
}

WIN_TEST(toastRunsPowerShellHidden) {
    RecordingRunner run;
    win32::showToast(run.runner(), {"Halvora", "Mega Connected", "Drive M: is ready", "C:\\icons\\mega.ico"});
    WIN_COMPARE_TEXT(run.programs(), "powershell");
    const auto& arguments = run.calls.front().arguments;
    WIN_CHECK(arguments.size() == 5);
    WIN_COMPARE_TEXT(arguments[0] + " " + arguments[1] + " " + arguments[2] + " " + arguments[3],
                     "-NoProfile -WindowStyle Hidden -Command");
    WIN_COMPARE_TEXT(arguments[4],
                     base::toastScript({"Halvora", "Mega Connected", "Drive M: is ready", "C:\\icons\\mega.ico"}));
    // Wine's PowerShell is a stub that ends at once; Windows' shows the toast.
    const auto outcome = ::wincheck::runChild("powershell", arguments, std::chrono::seconds(60));
    WIN_CHECK(outcome.has_value());
}
