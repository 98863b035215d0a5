#pragma once

#include <chrono>
#include <expected>
#include <functional>

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace halvora::main {

/// The exit statuses of the command line.
namespace command_line_status {
inline constexpr int success = 0;
inline constexpr int failure = 1;
/// The command needs the running application, and none runs.
inline constexpr int notRunning = 3;
} // namespace command_line_status

/// How long the command line waits on the running application. Defaults are the product's.
struct CommandLineSettings {
    /// The configuration folder whose running application is asked.
    QString configDir;
    /// An application that holds its instance but does not answer yet (it is starting, or busy with as
    /// many connections as it takes) is asked again for this long.
    std::chrono::milliseconds startWait{20000};
    /// How long a question about the drives may take to be answered.
    std::chrono::milliseconds answerWait{30000};
    /// How long a mount or an unmount may take: a mount waits for its engine, an unmount for the
    /// drive's uploads.
    std::chrono::milliseconds driveWait{300000};
    /// How long --quit waits for the application to end once it took the request; it unmounts every
    /// drive first.
    std::chrono::milliseconds quitWait{300000};
    /// How often a wait looks again.
    std::chrono::milliseconds pollInterval{100};
    /// status --watch: how often the status is shown again.
    std::chrono::milliseconds watchInterval{1000};
    /// status --watch: shows each status as it is made (the outcome then holds only the last words).
    std::function<void(const QString& text)> print{};
    /// status --watch: whether the user asked to stop (Ctrl+C); looked at each pollInterval.
    std::function<bool()> stopRequested{};
};

/// What the command line asks for.
struct CommandLineRequest {
    enum class Kind { Help, Quit, Status, Mount, Unmount };
    Kind kind = Kind::Help;
    /// status: JSON instead of a table.
    bool json = false;
    /// status: shown again each second until stopped.
    bool watch = false;
    /// unmount: even while files wait to be uploaded.
    bool force = false;
    /// mount and unmount: an account id or a custom name.
    QString account;
};

/// Whether a launch with these arguments (without the program name) is the command line rather than
/// the application: its first argument is one of the command line's words. Nothing else is: every
/// other launch starts the application or hands over to the running one, as before.
bool isCommandLine(const QStringList& arguments);

/// Reads the command line. @return the request, or the text saying what is wrong with it.
std::expected<CommandLineRequest, QString> parseCommandLine(const QStringList& arguments);

/// The text of --help.
QString commandLineHelp();

/// Which account of drive_status's list a text names: the account with that id, else the one account
/// whose custom name it is, exactly.
/// @return the account's entry, or the text saying that none or several match.
std::expected<QJsonObject, QString> findAccount(const QJsonArray& accounts, const QString& text);

/// drive_status's answer as a table for people, one line per account, columns aligned.
QString statusTable(const QJsonObject& status);

/// What a run of the command line printed, and how it ended.
struct CommandLineOutcome {
    int status = command_line_status::success;
    QString out;
    QString err;
};

/// Runs the command line against the application that runs over settings.configDir, through its
/// private channel. Makes no application object and needs no display.
CommandLineOutcome runCommandLine(const QStringList& arguments, const CommandLineSettings& settings);

} // namespace halvora::main
