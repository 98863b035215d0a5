// A drive's name and icon in the registry, written and removed through the registry functions and
// read back here, and the toast's PowerShell script (Wine's PowerShell only exits, so that is
// checked as text).
#include "WinCheck.h"

#include "ChildRunner.h"
#include "base/WindowsCommandText.h"
#include "platform/win32/DriveRegistry.h"
#include "platform/win32/Toast.h"

using namespace halvora::platform;
namespace base = halvora::base;

namespace {

// Each drive letter gets its own subkey here; the tests append the letter and read the key's
// DefaultLabel and DefaultIcon subkeys' default values.
const std::string kDriveIcons = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\";
// A second place for the icon: it must hold the same stored path as DriveIcons, and must not exist
// at all when a drive has no icon.
const std::string kExplorerDrives = "Software\\Classes\\Applications\\Explorer.exe\\Drives\\";

// One run as the runner received it, kept so the test can compare the program and the exact
// argument list afterwards.
struct Call {
    std::string program;
    std::vector<std::string> arguments;
};

// Runs each program for real and remembers the calls.
struct RecordingRunner {
    std::vector<Call> calls;
    // The returned runner captures this, so the RecordingRunner must outlive every call made
    // through it. Each call is recorded before the child runs, so it is remembered even when the
    // run fails.
    win32::CommandRunner runner() {
        return [this](const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::milliseconds limit) {
            calls.push_back({program, arguments});
            return ::wincheck::runChild(program, arguments, limit);
        };
    }
    // Joins the program names in call order with single spaces: one PowerShell run gives
    // "powershell", and two would give "powershell powershell".
    std::string programs() const {
        std::string out;
        for (const auto& call : calls)
            out += (out.empty() ? "" : " ") + call.program;
        return out;
    }
};

} // namespace

// The label must come back byte for byte, even with quotes, percent signs and Cyrillic. Only the O
// case stores a different icon path than it was given: its forward slashes become backslashes.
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
        {"P", "pCloud (Ann's \"work\" files; %TEMP%)", "C:\\Users\\Ann O'Neil\\icons\\", "C:\\Users\\Ann O'Neil\\icons\\"},
        // As Qt writes a path: Explorer gets it with Windows' separators.
        {"O", "OneDrive (onedrive-1)", "C:/Program Files/Halvora/icons/onedrive.ico",
         "C:\\Program Files\\Halvora\\icons\\onedrive.ico"},
    };
    for (const Case& c : cases) {
        win32::presentDrive(c.letter, c.label, std::string(c.icon));
        WIN_COMPARE_TEXT(::wincheck::currentUserDefaultValue(kDriveIcons + c.letter + "\\DefaultLabel").value_or("-"),
                         c.label);
        WIN_COMPARE_TEXT(::wincheck::currentUserDefaultValue(kDriveIcons + c.letter + "\\DefaultIcon").value_or("-"),
                         c.stored);
        WIN_COMPARE_TEXT(
            ::wincheck::currentUserDefaultValue(kExplorerDrives + c.letter + "\\DefaultIcon").value_or("-"), c.stored);

        // Forgetting must remove the letter's whole subkey under both roots, not just empty its
        // values.
        win32::forgetDrive(c.letter);
        WIN_CHECK(!::wincheck::currentUserKeyExists(kDriveIcons + c.letter));
        WIN_CHECK(!::wincheck::currentUserKeyExists(kExplorerDrives + c.letter));
    }
}

WIN_TEST(driveWithoutIconGetsOnlyItsLabel) {
    // With no icon, only the label is written.
    win32::presentDrive("M", "Mega (mega-1)", std::nullopt);
    WIN_COMPARE_TEXT(::wincheck::currentUserDefaultValue(kDriveIcons + "M\\DefaultLabel").value_or("-"),
                     "Mega (mega-1)");
    // Neither a DefaultIcon value under DriveIcons nor any Explorer key for the letter may be
    // created.
    WIN_CHECK(!::wincheck::currentUserDefaultValue(kDriveIcons + "M\\DefaultIcon"));
    WIN_CHECK(!::wincheck::currentUserKeyExists(kExplorerDrives + "M"));
    win32::forgetDrive("M");
    WIN_CHECK(!::wincheck::currentUserKeyExists(kDriveIcons + "M"));
    // A letter with no entries is nothing to remove, and no failure either.
    win32::forgetDrive("M");
    WIN_CHECK(!::wincheck::currentUserKeyExists(kDriveIcons + "M"));
}

// The same text goes into all four fields, so every place it lands in the script is checked with
// the same quoting. A PowerShell single-quoted string doubles its quote marks. Here U+2018,
// U+2019, U+201A and U+201B are doubled just like the ASCII apostrophe, while the curly double
// quotes and the dash stay as they are.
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

WIN_TEST(toastRunsPowerShellHiddenAndTellsWhetherItWasShown) {
    const halvora::base::ToastText toast{"com.halvora.skyferry", "Mega Connected", "Drive M: is ready",
                                         "C:\\icons\\mega.png"};
    RecordingRunner run;
    // Wine's PowerShell is a stub that ends at once with 0; Windows' shows the toast.
    WIN_CHECK(win32::showToast(run.runner(), toast));
    WIN_COMPARE_TEXT(run.programs(), "powershell");
    const auto& arguments = run.calls.front().arguments;
    // Exactly five arguments: four switches, then the whole script as one argument, so it reaches
    // PowerShell without being split.
    WIN_CHECK(arguments.size() == 5);
    WIN_COMPARE_TEXT(arguments[0] + " " + arguments[1] + " " + arguments[2] + " " + arguments[3],
                     "-NoProfile -WindowStyle Hidden -Command");
    // The script passed must be exactly what toastScript builds from the same text.
    WIN_COMPARE_TEXT(arguments[4], base::toastScript(toast));

    // Toasts turned off (the script's own exit), a failing PowerShell, or none at all: not shown.
    for (const std::expected<win32::CommandOutcome, std::string>& outcome :
         {std::expected<win32::CommandOutcome, std::string>(win32::CommandOutcome{base::kToastRefused, ""}),
          std::expected<win32::CommandOutcome, std::string>(win32::CommandOutcome{1, "Add-Type failed"}),
          std::expected<win32::CommandOutcome, std::string>(std::unexpected("The system cannot find the file"))}) {
        // This runner runs nothing and only hands back the outcome under test. showToast must
        // report false for the script's own refusal code, for any other failing exit, and for a
        // runner that could not start the program.
        const win32::CommandRunner answering = [&outcome](const std::string&, const std::vector<std::string>&,
                                                         std::chrono::milliseconds) { return outcome; };
        WIN_CHECK(!win32::showToast(answering, toast));
    }
}

WIN_TEST(toastSenderIsRegisteredAndRemoved) {
    const std::string key = "Software\\Classes\\AppUserModelId\\com.halvora.test";
    // The icon is given with forward slashes, as Qt writes it.
    WIN_CHECK(win32::registerToastSender("com.halvora.test", "Halvora", "C:/Program Files/Halvora/icons/128x128.png"));
    WIN_COMPARE_TEXT(::wincheck::currentUserStringValue(key, "DisplayName").value_or("-"), "Halvora");
    // As Windows' recipe gives it: an expandable string, with Windows' separators.
    WIN_COMPARE_TEXT(::wincheck::currentUserStringValue(key, "IconUri", REG_EXPAND_SZ).value_or("-"),
                     "C:\\Program Files\\Halvora\\icons\\128x128.png");
    // Forgetting the sender removes its whole AppUserModelId key.
    win32::forgetToastSender("com.halvora.test");
    WIN_CHECK(!::wincheck::currentUserKeyExists(key));
}
