/*
 * Runs the command-line side of the program: it turns the arguments into a request, then works
 * with the Halvora that already runs over its private channel to show status, mount, unmount or
 * quit, and gives back an exit status with the text for standard output and standard error.
 * runCommandLine parses the arguments and picks the command; every command reaches the application
 * through ask, which first checks the instance lock file, then sends one message and retries while
 * the instance is held but not yet listening. call wraps ask in a call request and unpacks the
 * command's reply. The settings carry the waits, the poll interval, and an optional print callback
 * and stop check that only the watch loop uses.
 */
#include "CommandLine.h"

#include <algorithm>
#include <thread>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include "SingleInstance.h"
#include "TransferText.h"
#include "platform/PrivateChannel.h"
#include "vfs/Providers.h"

namespace halvora::main {

namespace {

// The command words and options, compared exactly and case-sensitively against the arguments by
// isCommandLine and parseCommandLine.
const QString statusWord = QStringLiteral("status");
const QString mountWord = QStringLiteral("mount");
const QString unmountWord = QStringLiteral("unmount");
const QString quitOption = QStringLiteral("--quit");
const QString helpOption = QStringLiteral("--help");
const QString shortHelpOption = QStringLiteral("-h");
const QString jsonOption = QStringLiteral("--json");
const QString forceOption = QStringLiteral("--force");
const QString watchOption = QStringLiteral("--watch");

const QString notRunningText = QStringLiteral("Halvora is not running. Start it from the applications menu.");

QString usageError(const QString& what) {
    return what + QStringLiteral(" Run \"halvora --help\" to see the commands.");
}

// Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, 1 ms gives 1, and 0 ms gives
// 0.
QString seconds(std::chrono::milliseconds wait) {
    return QString::number((wait.count() + 999) / 1000);
}

// The account as the user knows it: its name, with its id where the name is not the id.
QString shownAccount(const QJsonObject& account) {
    // Example: id "a1", no custom name, letter "G" gives a1 (G:); with the custom name "Work" it
    // gives "Work" (a1, G:).
    const QString id = account.value(QStringLiteral("id")).toString();
    const QString name = account.value(QStringLiteral("customName")).toString();
    const QString drive = account.value(QStringLiteral("letter")).toString() + u':';
    if (name.isEmpty() || name == id)
        return QStringLiteral("%1 (%2)").arg(id, drive);
    return QStringLiteral("\"%1\" (%2, %3)").arg(name, id, drive);
}

// The state in words: "needs-sign-in" is "needs sign-in", "not-mounted" "not mounted".
QString stateText(const QString& state) {
    if (state == QLatin1String("needs-sign-in"))
        return QStringLiteral("needs sign-in");
    if (state == QLatin1String("not-mounted"))
        return QStringLiteral("not mounted");
    // Every other state, such as live or dead, is shown as the application sends it.
    return state;
}

// Whether a running application holds the instance of the folder: its lock file is held by a live
// process. Taking the lock to find out gives it back at once.
bool instanceHeld(const QString& configDir) {
    const QString path = configDir + QStringLiteral("/instance.lock");
    // With no lock file there is no holder, and the answer comes without touching the lock.
    if (!QFileInfo::exists(path))
        return false;
    QLockFile lock(path);
    // Held only while its process lives, however old: the application claims it so.
    lock.setStaleLockTime(0);
    // tryLock(0) returns at once. Success means no live process holds the lock, and unlocking
    // right away keeps this check from claiming the instance itself.
    if (lock.tryLock(0)) {
        lock.unlock();
        return false;
    }
    // Only LockFailedError counts as held. Any other lock error counts as not held, so ask then
    // reports that Halvora is not running.
    return lock.error() == QLockFile::LockFailedError;
}

// A reason to stop, paired with the exit status it leads to; it is a plain failure unless it says
// otherwise.
struct Failure {
    int status = command_line_status::failure;
    QString text;
};

// Sends one message to the running application and waits at most wait for its reply. An application
// that holds its instance but does not listen yet is asked again, as a second launch does.
std::expected<QByteArray, Failure> ask(const CommandLineSettings& settings, const QByteArray& message,
                                       std::chrono::milliseconds wait) {
    // The lock is checked before the channel, so a stopped application gives the not-running
    // status, not a channel error.
    if (!instanceHeld(settings.configDir))
        return std::unexpected(Failure{command_line_status::notRunning, notRunningText});
    const auto address = platform::channelAddress(settings.configDir);
    if (!address) {
        return std::unexpected(Failure{command_line_status::failure,
                                       QStringLiteral("Halvora cannot be reached: %1").arg(address.error())});
    }
    // This deadline limits only the retries for a channel that is not listening or is closed; each
    // send has its own reply wait.
    const QDeadlineTimer startDeadline(settings.startWait);
    for (;;) {
        const auto reply = platform::sendOnChannel(*address, message, wait);
        if (reply)
            return *reply;
        switch (reply.error().failure) {
        case platform::ChannelFailure::NotListening:
        case platform::ChannelFailure::Closed:
            // The lock is checked again on each retry, so an application that ends while this
            // waits gives the not-running status at once instead of waiting out the deadline.
            if (!instanceHeld(settings.configDir))
                return std::unexpected(Failure{command_line_status::notRunning, notRunningText});
            if (startDeadline.hasExpired()) {
                return std::unexpected(
                    Failure{command_line_status::failure,
                            QStringLiteral("Halvora is running but does not answer (%1). Quit it from the tray and "
                                           "start it again.")
                                .arg(reply.error().text)});
            }
            // Waits one poll interval between attempts, until the start deadline passes.
            std::this_thread::sleep_for(settings.pollInterval);
            continue;
        // The message went out but no answer came within wait. This is not retried; it ends the
        // ask and names the wait in whole seconds.
        case platform::ChannelFailure::NoReply:
            return std::unexpected(
                Failure{command_line_status::failure,
                        QStringLiteral("Halvora did not answer within %1 seconds. Look at its window for what it is "
                                       "doing, then try again.")
                            .arg(seconds(wait))});
        case platform::ChannelFailure::Stranger:
            // The channel's own text is passed on unchanged as the failure.
            return std::unexpected(Failure{command_line_status::failure, reply.error().text});
        }
    }
}

// Calls one of the application's commands, as its page does. @return the command's value, or why
// there is none (its own failure text among them).
std::expected<QJsonValue, Failure> call(const CommandLineSettings& settings, const QString& command,
                                        const QJsonObject& arguments, std::chrono::milliseconds wait) {
    // The command and its arguments travel as a call request; the raw bytes that come back are
    // checked by parseCallReply.
    const auto reply = ask(settings, SingleInstance::callRequest(command, arguments), wait);
    if (!reply)
        return std::unexpected(reply.error());
    const std::optional<commands::CommandReply> answer = SingleInstance::parseCallReply(*reply);
    // A reply that does not parse as a call reply is quoted in the message, cut to its first 200
    // bytes.
    if (!answer) {
        return std::unexpected(Failure{
            command_line_status::failure,
            QStringLiteral("The running Halvora does not take this command (it answered \"%1\"). Quit it and start it "
                           "again, so that the installed version runs.")
                .arg(QString::fromUtf8(reply->left(200)))});
    }
    // A failed command carries its failure text as its string value, and that text becomes the
    // message.
    if (!answer->ok)
        return std::unexpected(Failure{command_line_status::failure, answer->value.toString()});
    return answer->value;
}

std::expected<QJsonObject, Failure> driveStatus(const CommandLineSettings& settings) {
    // drive_status takes no arguments and is given the answer wait.
    const auto status = call(settings, QStringLiteral("drive_status"), {}, settings.answerWait);
    if (!status)
        return std::unexpected(status.error());
    return status->toObject();
}

// The running Halvora's status of the account that text names (an id, or a custom name of one record).
std::expected<QJsonObject, Failure> statusOfAccount(const CommandLineSettings& settings, const QString& text) {
    const auto status = driveStatus(settings);
    if (!status)
        return std::unexpected(status.error());
    // The account is looked up in the accounts array of the status, first by id and then by custom
    // name.
    const auto account = findAccount(status->value(QStringLiteral("accounts")).toArray(), text);
    if (!account)
        return std::unexpected(Failure{command_line_status::failure, account.error()});
    return *account;
}

CommandLineOutcome failed(const Failure& failure) {
    // The failure text goes to standard error, ended with a newline; standard output stays empty.
    return {failure.status, {}, failure.text + u'\n'};
}

// The lists that could not be read, as a note for people.
QString unreadableNote(const QJsonObject& status) {
    QString note;
    for (const QJsonValue& provider : status.value(QStringLiteral("unreadable")).toArray()) {
        const vfs::Provider* row = vfs::findProvider(provider.toString());
        // Uses the provider's label where the provider table knows the name, and the raw name
        // where it does not.
        note += QStringLiteral("The list of %1 accounts cannot be read; its accounts are not shown. Open Halvora to "
                               "see what to do.\n")
                    .arg(row ? row->label.toString() : provider.toString());
    }
    return note;
}

// What moves through the drives that are up, a line each, under the table; nothing for a drive whose
// engine cannot say (one mounted by an earlier version).
QString transfersNote(const CommandLineSettings& settings, const QJsonObject& status) {
    QString note;
    for (const QJsonValue& value : status.value(QStringLiteral("accounts")).toArray()) {
        const QJsonObject account = value.toObject();
        const QString state = account.value(QStringLiteral("state")).toString();
        // Only drives that are live or restarting are asked; no other state is asked for transfer
        // figures.
        if (state != QLatin1String("live") && state != QLatin1String("restarting"))
            continue;
        const QString id = account.value(QStringLiteral("id")).toString();
        // One transfer_status call per drive that is up, each with its own answer wait, so three
        // live drives make four calls in all counting drive_status.
        const auto figures =
            call(settings, QStringLiteral("transfer_status"), {{QStringLiteral("provider"), id}}, settings.answerWait);
        // A drive whose call fails adds no line and does not fail the status.
        if (!figures)
            continue;
        for (const QString& line : transferLines(figures->toObject()))
            note += QStringLiteral("%1: %2\n").arg(account.value(QStringLiteral("letter")).toString(), line);
    }
    // The leading newline sets the transfer lines apart from the table only when there are any.
    return note.isEmpty() ? note : u'\n' + note;
}

CommandLineOutcome showStatus(const CommandLineSettings& settings, bool json) {
    const auto status = driveStatus(settings);
    if (!status)
        return failed(status.error());
    // With --json the whole status object is printed indented, with no transfer lines and no note
    // about unreadable lists.
    if (json)
        return {command_line_status::success,
                QString::fromUtf8(QJsonDocument(*status).toJson(QJsonDocument::Indented)),
                {}};
    // The table and the transfer lines go to standard output, the note about unreadable lists to
    // standard error.
    return {command_line_status::success, statusTable(*status) + transfersNote(settings, *status),
            unreadableNote(*status)};
}

// The status again each interval, until the user stops it or the application goes.
CommandLineOutcome watchStatus(const CommandLineSettings& settings) {
    // A settings object without a stop check never stops the loop from outside; the loop then ends
    // only through a failure.
    const auto stopped = [&settings] { return settings.stopRequested && settings.stopRequested(); };
    for (bool first = true; !stopped(); first = false) {
        const CommandLineOutcome shown = showStatus(settings, false);
        // Not running in the first round is passed on as showStatus gave it; in a later round it
        // means the application ended while being watched.
        if (shown.status == command_line_status::notRunning && !first)
            return {command_line_status::notRunning, {}, QStringLiteral("Halvora has ended; stopped watching.\n")};
        if (shown.status != command_line_status::success)
            return shown;
        // Each round is printed through the print callback as it comes, since the outcome returned
        // at the end carries only the closing line; without a callback the rounds are not shown.
        if (settings.print)
            settings.print(shown.out + shown.err);
        const QDeadlineTimer next(settings.watchInterval);
        // Sleeps in slices of at most one poll interval, so a stop is seen within that time.
        // Example: 130 ms left with a 200 ms interval sleeps 130 ms; the floor of 1 ms keeps a
        // deadline that reports 0 or less from asking for a zero sleep.
        while (!next.hasExpired() && !stopped())
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
                settings.pollInterval, std::chrono::milliseconds(std::max<qint64>(1, next.remainingTime()))));
    }
    return {command_line_status::success, QStringLiteral("Stopped watching.\n"), {}};
}

CommandLineOutcome mountAccount(const CommandLineSettings& settings, const QString& text) {
    const auto account = statusOfAccount(settings, text);
    if (!account)
        return failed(account.error());
    const QString id = account->value(QStringLiteral("id")).toString();
    // As the card's button: an account that is not signed in is not mounted. The card would sign it in
    // through the browser; the command line leaves that to the window.
    const auto signedIn =
        call(settings, QStringLiteral("check_auth"), {{QStringLiteral("provider"), id}}, settings.answerWait);
    if (!signedIn)
        return failed(signedIn.error());
    if (!signedIn->toBool()) {
        return failed({command_line_status::failure,
                       QStringLiteral("%1 is not signed in. Open Halvora and connect it there, then mount it again.")
                           .arg(shownAccount(*account))});
    }
    // A custom name goes to the command only when it is a string; otherwise null is sent in its
    // place.
    const QJsonValue customName = account->value(QStringLiteral("customName"));
    // mount_drive runs with the drive wait rather than the answer wait, and mounts on the letter
    // the status reports.
    const auto mounted = call(settings, QStringLiteral("mount_drive"),
                              {{QStringLiteral("provider"), id},
                               {QStringLiteral("letter"), account->value(QStringLiteral("letter"))},
                               {QStringLiteral("customName"), customName.isString() ? customName : QJsonValue()}},
                              settings.driveWait);
    if (!mounted)
        return failed(mounted.error());
    return {command_line_status::success, mounted->toString() + u'\n', {}};
}

CommandLineOutcome unmountAccount(const CommandLineSettings& settings, const QString& text, bool force) {
    const auto account = statusOfAccount(settings, text);
    if (!account)
        return failed(account.error());
    const QString id = account->value(QStringLiteral("id")).toString();
    // The card asks before it takes such a drive down; a script cannot answer, so it has to say so.
    const int pending = account->value(QStringLiteral("pendingUploads")).toInt();
    if (pending > 0 && !force) {
        return failed(
            {command_line_status::failure,
             QStringLiteral("%1 still has %2 waiting to be uploaded, so it stays mounted. Try again once they are "
                            "uploaded, or run \"halvora unmount --force %3\": what is not uploaded then waits in the "
                            "cache until the drive is mounted again.")
                 .arg(shownAccount(*account),
                      pending == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(pending), id)});
    }
    const auto unmounted =
        call(settings, QStringLiteral("unmount_drive"), {{QStringLiteral("provider"), id}}, settings.driveWait);
    if (!unmounted)
        return failed(unmounted.error());
    return {command_line_status::success, unmounted->toString() + u'\n', {}};
}

CommandLineOutcome quitApplication(const CommandLineSettings& settings) {
    // Quit is sent as the bare message quit, not as a call request, and only the reply ok counts
    // as taken.
    const auto reply = ask(settings, QByteArrayLiteral("quit"), settings.answerWait);
    if (!reply) {
        // Nothing to end: what an installer that asks wants.
        if (reply.error().status == command_line_status::notRunning)
            return {command_line_status::success, QStringLiteral("Halvora is not running.\n"), {}};
        return failed(reply.error());
    }
    if (*reply != QByteArrayLiteral("ok")) {
        return failed({command_line_status::failure,
                       QStringLiteral("The running Halvora did not take the request to quit (it answered \"%1\"). Quit "
                                      "it from the tray.")
                           .arg(QString::fromUtf8(reply->left(200)))});
    }
    // It unmounts its drives, uploads waited for, and then ends, which gives its instance back.
    const QDeadlineTimer deadline(settings.quitWait);
    // Polls the lock until the application gives it back, up to the quit wait; success prints
    // nothing.
    while (instanceHeld(settings.configDir)) {
        if (deadline.hasExpired()) {
            return failed({command_line_status::failure,
                           QStringLiteral("Halvora did not end within %1 seconds of the request to quit; it may still "
                                          "be waiting for uploads. Quit it from the tray, or end its process.")
                               .arg(seconds(settings.quitWait))});
        }
        std::this_thread::sleep_for(settings.pollInterval);
    }
    return {command_line_status::success, {}, {}};
}

} // namespace

bool isCommandLine(const QStringList& arguments) {
    // No arguments, or a first argument such as --autostart, is not a command, so the application
    // starts as usual.
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.first();
    // Only the first argument decides; a command word found anywhere later does not count.
    return first == statusWord || first == mountWord || first == unmountWord || first == quitOption ||
           first == helpOption || first == shortHelpOption;
}

std::expected<CommandLineRequest, QString> parseCommandLine(const QStringList& arguments) {
    using Kind = CommandLineRequest::Kind;
    CommandLineRequest request;
    if (arguments.isEmpty())
        return std::unexpected(usageError(QStringLiteral("No command was given.")));
    const QString& word = arguments.first();
    QStringList rest = arguments.mid(1);
    // removeAll takes every copy of the option out of the rest and reports whether there was any,
    // so options may stand anywhere after the command word and may repeat.
    const auto takeOption = [&rest](const QString& option) { return rest.removeAll(option) > 0; };
    if (word == helpOption || word == shortHelpOption) {
        request.kind = Kind::Help;
    } else if (word == quitOption) {
        request.kind = Kind::Quit;
    } else if (word == statusWord) {
        request.kind = Kind::Status;
        request.json = takeOption(jsonOption);
        request.watch = takeOption(watchOption);
        if (request.json && request.watch)
            return std::unexpected(usageError(QStringLiteral("status takes --json or --watch, not both.")));
    } else if (word == mountWord || word == unmountWord) {
        request.kind = word == mountWord ? Kind::Mount : Kind::Unmount;
        // --force is taken only for unmount; for mount it stays in the rest and is refused below
        // as an unknown option.
        if (request.kind == Kind::Unmount)
            request.force = takeOption(forceOption);
        // "--" ends the options: a name may start with a dash.
        const qsizetype end = rest.indexOf(QStringLiteral("--"));
        const QStringList options = end < 0 ? rest : rest.first(end);
        for (const QString& option : options) {
            if (option.startsWith(u'-'))
                return std::unexpected(usageError(QStringLiteral("%1 does not know the option %2.").arg(word, option)));
        }
        if (end >= 0)
            rest.removeAt(end);
        // Exactly one account word must remain; a name with spaces has to reach the program as one
        // argument.
        if (rest.size() != 1) {
            return std::unexpected(
                usageError(QStringLiteral("%1 takes one account: its id, or its name in quotes.").arg(word)));
        }
        request.account = rest.first();
        // Mount and unmount return here; the check for leftovers below applies to help, quit and
        // status.
        return request;
    } else {
        return std::unexpected(usageError(QStringLiteral("%1 is not a command.").arg(word)));
    }
    // Anything still left, such as the extra word in status extra, is refused, and the first
    // leftover is named.
    if (!rest.isEmpty())
        return std::unexpected(usageError(QStringLiteral("%1 does not take %2.").arg(word, rest.first())));
    return request;
}

QString commandLineHelp() {
    return QStringLiteral(
        "Usage: halvora [--autostart]\n"
        "       halvora status [--json | --watch]\n"
        "       halvora mount <account>\n"
        "       halvora unmount [--force] <account>\n"
        "       halvora --quit\n"
        "       halvora --help\n"
        "\n"
        "Without a command, Halvora starts, or brings up the window of the Halvora that runs.\n"
        "  --autostart        start in the tray without showing the window, as start at login does\n"
        "\n"
        "The commands work with the Halvora that runs, and never open its window:\n"
        "  status             list each account: its id, provider, drive letter, name, state (live,\n"
        "                     restarting, dead, needs sign-in, not mounted) and the files that wait\n"
        "                     to be uploaded, then what moves through the drives now; with --json,\n"
        "                     as JSON; with --watch, again each second until Ctrl+C\n"
        "  mount <account>    mount the account's drive on its letter, under its name\n"
        "  unmount <account>  unmount the account's drive, once its files are uploaded; it is refused\n"
        "                     while files wait to be uploaded, unless --force is given\n"
        "  --quit             unmount every drive, waiting for its uploads, and end Halvora\n"
        "  --help             show this text\n"
        "\n"
        "<account> is an account id, as status lists it, or a name that only one account has.\n"
        "Exit status: 0 on success, 1 on failure (the reason is on standard error), 3 when Halvora is\n"
        "not running (--quit then ends with 0).\n");
}

std::expected<QJsonObject, QString> findAccount(const QJsonArray& accounts, const QString& text) {
    // A match on id wins outright, even when another account's custom name equals the same text.
    for (const QJsonValue& account : accounts) {
        if (account.toObject().value(QStringLiteral("id")).toString() == text)
            return account.toObject();
    }
    QList<QJsonObject> named;
    for (const QJsonValue& account : accounts) {
        // Empty text never matches by name, so it can only match an account whose id is empty.
        if (account.toObject().value(QStringLiteral("customName")).toString() == text && !text.isEmpty())
            named << account.toObject();
    }
    if (named.size() == 1)
        return named.first();
    if (named.isEmpty()) {
        return std::unexpected(
            QStringLiteral("No account has the id or the name \"%1\". Run \"halvora status\" to see the accounts.")
                .arg(text));
    }
    // More than one account shares the name. Example: two accounts named Work with ids a1 and b2
    // give "2 accounts have the name "Work" (a1, b2)".
    QStringList ids;
    for (const QJsonObject& account : named)
        ids << account.value(QStringLiteral("id")).toString();
    return std::unexpected(QStringLiteral("%1 accounts have the name \"%2\" (%3). Give the account's id instead.")
                               .arg(QString::number(named.size()), text, ids.join(QStringLiteral(", "))));
}

QString statusTable(const QJsonObject& status) {
    const QJsonArray accounts = status.value(QStringLiteral("accounts")).toArray();
    if (accounts.isEmpty())
        return QStringLiteral("No accounts are connected.\n");
    // The header is the first row, so the column widths take the headings into account.
    QList<QStringList> rows{{QStringLiteral("ACCOUNT"), QStringLiteral("PROVIDER"), QStringLiteral("DRIVE"),
                             QStringLiteral("NAME"), QStringLiteral("STATE"), QStringLiteral("WAITING")}};
    for (const QJsonValue& value : accounts) {
        const QJsonObject account = value.toObject();
        const QString provider = account.value(QStringLiteral("provider")).toString();
        const vfs::Provider* row = vfs::findProvider(provider);
        const QString name = account.value(QStringLiteral("customName")).toString();
        // An unknown provider shows its raw name, and an account without a custom name shows a
        // dash.
        rows.append({account.value(QStringLiteral("id")).toString(), row ? row->label.toString() : provider,
                     account.value(QStringLiteral("letter")).toString() + u':',
                     name.isEmpty() ? QStringLiteral("-") : name,
                     stateText(account.value(QStringLiteral("state")).toString()),
                     QString::number(account.value(QStringLiteral("pendingUploads")).toInt())});
    }
    // Each column's width is the length of its longest cell, header included.
    QList<qsizetype> widths(rows.first().size(), 0);
    for (const QStringList& row : rows) {
        for (qsizetype column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], row[column].size());
    }
    QString table;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype column = 0; column < row.size(); ++column) {
            const bool last = column == row.size() - 1;
            // Every column but the last is padded to its width plus 2, and the last column is not
            // padded, so lines carry no trailing spaces. Example: ids no longer than ACCOUNT pad
            // the first column to 9 characters.
            line += last ? row[column] : row[column].leftJustified(widths[column] + 2);
        }
        table += line + u'\n';
    }
    return table;
}

CommandLineOutcome runCommandLine(const QStringList& arguments, const CommandLineSettings& settings) {
    using Kind = CommandLineRequest::Kind;
    const auto request = parseCommandLine(arguments);
    // A parse error goes to standard error with the failure status; nothing is sent to the
    // application.
    if (!request)
        return {command_line_status::failure, {}, request.error() + u'\n'};
    switch (request->kind) {
    case Kind::Help:
        return {command_line_status::success, commandLineHelp(), {}};
    case Kind::Quit:
        return quitApplication(settings);
    case Kind::Status:
        return request->watch ? watchStatus(settings) : showStatus(settings, request->json);
    case Kind::Mount:
        return mountAccount(settings, request->account);
    case Kind::Unmount:
        return unmountAccount(settings, request->account, request->force);
    }
    // Reached only when the kind falls outside the enumerators: a failure with no text.
    return {command_line_status::failure, {}, {}};
}

} // namespace halvora::main
