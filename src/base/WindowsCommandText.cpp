/*
 * Builds the text the Windows side hands to the system: paths with backslashes, file URIs,
 * single-quoted PowerShell text, the toast script and the command line of a Run value. It also
 * splits such a command line back into arguments and reads a StartupApproved value. toastScript
 * composes the others: every value it embeds passes through fileUri or powershellQuoted before it
 * sits between single quotes. windowsCommandLine and windowsCommandLineArguments apply the same
 * backslash-and-quote rules in opposite directions. All of it is string work on UTF-8 text;
 * nothing here calls the system.
 */
#include "base/WindowsCommandText.h"

namespace halvora::base {

// Only forward slashes change. Existing backslashes and every other byte pass through, so a path
// already in Windows form comes back equal.
std::string nativeSeparators(std::string_view path) {
    std::string native(path);
    for (char& c : native) {
        if (c == '/')
            c = '\\';
    }
    return native;
}

std::string fileUri(std::string_view path) {
    return "file:///" + nativeSeparators(path);
}

std::string powershellQuoted(std::string_view text) {
    // PowerShell ends a single-quoted string at the typographic single quotes too (as they come
    // from word processors), and takes any of them twice as one literal character.
    std::string quoted;
    // Eight spare bytes cover a few doubled quotes; the string still grows past that when it needs
    // to.
    quoted.reserve(text.size() + 8);
    for (std::size_t i = 0; i < text.size();) {
        // A quote of one byte or three is appended twice, and the index steps over its whole
        // length, so a three-byte quote is never split. For example, "it's" becomes "it''s".
        if (const std::size_t length = powershellSingleQuoteLength(text, i); length != 0) {
            quoted += text.substr(i, length);
            quoted += text.substr(i, length);
            i += length;
        } else {
            // Any other byte is copied as it is, including each byte of other multi-byte
            // characters.
            quoted += text[i++];
        }
    }
    return quoted;
}

std::size_t powershellSingleQuoteLength(std::string_view text, std::size_t at) {
    // An `at` at or past the end gives 0 instead of reading outside the view.
    if (at < text.size() && text[at] == '\'')
        return 1;
    // The UTF-8 forms of U+2018, U+2019, U+201A and U+201B: E2 80 98 to E2 80 9B.
    const bool typographic = at + 2 < text.size() && static_cast<unsigned char>(text[at]) == 0xE2 &&
                             static_cast<unsigned char>(text[at + 1]) == 0x80 &&
                             static_cast<unsigned char>(text[at + 2]) >= 0x98 &&
                             static_cast<unsigned char>(text[at + 2]) <= 0x9B;
    // Because of the `at + 2 < text.size()` test, a three-byte quote cut short at the end of the
    // text counts as no quote, and its bytes are copied one at a time.
    return typographic ? 3 : 0;
}

std::vector<std::string> powershellArguments(const std::string& script) {
    // The script goes after -Command as a single item of the list; -NoProfile keeps the user's
    // profile script from running first.
    return {"-NoProfile", "-WindowStyle", "Hidden", "-Command", script};
}

std::string toastScript(const ToastText& toast) {
    // Each line is one PowerShell statement. Every toast value is quoted before it is placed
    // between single quotes, and the picture path becomes a file URI first.
    const std::string lines[] = {
        "[Windows.UI.Notifications.ToastNotificationManager, Windows.UI.Notifications, ContentType = "
        "WindowsRuntime] | Out-Null",
        "$template = [Windows.UI.Notifications.ToastNotificationManager]::GetTemplateContent([Windows."
        "UI.Notifications.ToastTemplateType]::ToastImageAndText02)",
        "$imageNodes = $template.GetElementsByTagName('image')",
        "$imageNodes.Item(0).SetAttribute('src', '" + powershellQuoted(fileUri(toast.picturePath)) + "')",
        "$nodes = $template.GetElementsByTagName('text')",
        "$nodes.Item(0).AppendChild($template.CreateTextNode('" + powershellQuoted(toast.title) + "')) | Out-Null",
        "$nodes.Item(1).AppendChild($template.CreateTextNode('" + powershellQuoted(toast.body) + "')) | Out-Null",
        "$toast = [Windows.UI.Notifications.ToastNotification]::new($template)",
        "$notifier = [Windows.UI.Notifications.ToastNotificationManager]::CreateToastNotifier('" +
            powershellQuoted(toast.appId) + "')",
        // Windows drops the toasts of a notifier that the user or a policy turned off, without a word.
        "if ($notifier.Setting -ne [Windows.UI.Notifications.NotificationSetting]::Enabled) { exit " +
            std::to_string(kToastRefused) + " }",
        "$notifier.Show($toast)",
    };
    // The script begins with an empty line and ends every statement with a line break.
    std::string script = "\n";
    for (const std::string& line : lines)
        script += line + '\n';
    return script;
}

std::string windowsCommandLine(std::string_view executable, const std::vector<std::string>& arguments) {
    // Program names are read up to the next quote, without escapes, so the executable is only quoted.
    std::string line = "\"" + std::string(executable) + "\"";
    for (const std::string& argument : arguments) {
        line += ' ';
        // An argument goes in bare only if it is non-empty and has no space, tab, vertical tab,
        // line break or quote. An empty argument must become "" or it would vanish when read back.
        if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += argument;
            continue;
        }
        // Backslashes are literal unless they come before a quote: those are doubled, and the quote
        // itself gets one.
        line += '"';
        // Backslashes are counted instead of written at once, because how many to write depends on
        // what follows them.
        std::size_t backslashes = 0;
        for (const char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // A run of n backslashes before a quote becomes 2n+1 followed by the quote; before any
            // other character it stays n. For example, a\"b is written as "a\\\"b".
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

std::vector<std::string> windowsCommandLineArguments(std::string_view commandLine) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t size = commandLine.size();
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };

    // The program name: no backslash rules, quotes only group.
    std::string program;
    // A quoted program name ends at the next quote, whatever comes after it; backslashes there are
    // kept as they are.
    if (i < size && commandLine[i] == '"') {
        ++i;
        while (i < size && commandLine[i] != '"')
            program += commandLine[i++];
        // A name whose closing quote is missing runs to the end of the line.
        if (i < size)
            ++i;
    } else {
        while (i < size && !isBlank(commandLine[i]))
            program += commandLine[i++];
    }
    // The program name is always the first item, even when it is empty: an empty command line
    // gives one empty string.
    arguments.push_back(std::move(program));

    for (;;) {
        while (i < size && isBlank(commandLine[i]))
            ++i;
        if (i >= size)
            break;
        std::string argument;
        bool quoted = false;
        // Blanks end an argument only outside quoting. Quoting can open and close within one
        // argument, so a"b c"d gives the single argument ab cd.
        while (i < size && (quoted || !isBlank(commandLine[i]))) {
            if (commandLine[i] == '\\') {
                std::size_t backslashes = 0;
                while (i < size && commandLine[i] == '\\') {
                    ++backslashes;
                    ++i;
                }
                if (i < size && commandLine[i] == '"') {
                    // Three backslashes and a quote give one backslash and a literal quote. Two
                    // backslashes and a quote give one backslash, and the quote then opens or
                    // closes quoting.
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) {
                        argument += '"';
                        ++i;
                    }
                    // An even count leaves the quote to the quoting rule below.
                } else {
                    // Backslashes not followed by a quote are kept, however many there are.
                    argument.append(backslashes, '\\');
                }
                continue;
            }
            if (commandLine[i] == '"') {
                // Inside quoting, a doubled quote gives one literal quote and quoting stays on:
                // "a""b" reads as a"b.
                if (quoted && i + 1 < size && commandLine[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            argument += commandLine[i++];
        }
        // An argument made only of a pair of quotes is pushed as an empty string.
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

bool startupApprovalDisables(std::string_view value) {
    // Only the first byte counts, and an empty value turns nothing off. For example, a first byte
    // of 3 turns the entry off and 2 does not.
    return !value.empty() && (static_cast<unsigned char>(value.front()) & 1u) != 0;
}

} // namespace halvora::base
