#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the Windows side runs and writes, as text: the PowerShell scripts, the Run value's command
// line, paths as Windows writes them. Standard library only (UTF-8), so
// that the Win32 layer uses it as it is and every platform can check it.
namespace halvora::base {

/// Text for inside a single-quoted PowerShell string: every character that PowerShell takes as a
/// single quote (' and the typographic U+2018, U+2019, U+201A, U+201B) doubled.
std::string powershellQuoted(std::string_view text);

/// The length in bytes of the character at `at` when PowerShell takes it as a single quote, else 0.
std::size_t powershellSingleQuoteLength(std::string_view text, std::size_t at);

/// A path as Windows writes it: Qt's forward slashes ("C:/Program Files/...") turned into
/// backslashes. Whatever leaves the process (registry values, engine options) goes this way.
std::string nativeSeparators(std::string_view path);

/// A local file as a "file:///" URI with backslashes ("file:///C:\Halvora\icons\gdrive.png"), the
/// form a toast's image source takes.
std::string fileUri(std::string_view path);

/// The arguments that run a script with Windows PowerShell without a profile or a window.
std::vector<std::string> powershellArguments(const std::string& script);

/// What a toast shows.
struct ToastText {
    /// The notifier: the AppUserModelID registered for the application (registerToastSender), without
    /// which Windows shows no toast of an unpackaged program.
    std::string appId;
    std::string title;
    std::string body;
    std::string picturePath;
};

/// The PowerShell script that shows a Windows toast with a picture and two lines of text. Every
/// value has its single quotes doubled. It exits with kToastRefused, showing nothing, unless the
/// user allows the notifier's toasts.
std::string toastScript(const ToastText& toast);
inline constexpr int kToastRefused = 3;

/// The command line of a Windows Run value: the executable always in double quotes, each argument
/// quoted as CommandLineToArgvW reads it back.
std::string windowsCommandLine(std::string_view executable, const std::vector<std::string>& arguments);

/// The arguments of a Windows command line as the C runtime splits it: white space separates them
/// outside double quotes; 2n backslashes before a quote give n and the quote opens or closes
/// quoting, 2n+1 give n and a literal quote; two quotes inside quoting give one. The program
/// name (the first item) ends at the next quote when it starts with one, else at white space.
std::vector<std::string> windowsCommandLineArguments(std::string_view commandLine);

/// Whether a StartupApproved\Run value (the switch in the Startup settings) turns its entry off:
/// the low bit of its first byte is set.
bool startupApprovalDisables(std::string_view value);

} // namespace halvora::base
