// The command table as the page sees it: names, argument decoding and the failure texts that arise
// before a command's own code runs.

#include <mutex>
#include <optional>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include "Gate.h"
#include "TestEnvironment.h"
#include "commands/AccountCommands.h"
#include "commands/AppCommands.h"
#include "commands/CommandDispatcher.h"
#include "commands/CommandTable.h"
#include "commands/DriveCommands.h"
#include "vfs/rclone/DriverLock.h"
#include "commands/SignInCommands.h"

using namespace halvora::commands;

namespace {

/// The product's table with fakes behind the sign-in, drive and account commands.
CommandTable tableWith(SignInBehaviour signIn, DriveBehaviour drives, AccountBehaviour accounts) {
    // Each area's behaviours are moved into its own set of rows, while the app rows take no
    // behaviour and reach the FakeApp through the dispatcher's context. The fakes capture the test
    // object, so the table must not outlive it.
    return CommandTable{signInCommands(std::move(signIn)), driveCommands(std::move(drives)),
                        accountCommands(std::move(accounts)), appCommands()};
}

/// What the command bodies were called with, in order.
class CallLog {
public:
    // add and take lock the same mutex, so a command body that may write from another thread does
    // not race with the test reading the log.
    void add(const QString& entry) {
        std::lock_guard guard(m_mutex);
        m_entries.append(entry);
    }
    QStringList take() {
        std::lock_guard guard(m_mutex);
        // std::exchange hands back everything logged so far and leaves the list empty, so each
        // take sees only the calls made since the previous take.
        return std::exchange(m_entries, {});
    }

private:
    std::mutex m_mutex;
    QStringList m_entries;
};

// An absent value prints as none and a present one in double quotes, so the log tells an empty
// text apart from no text. For example, nullopt gives none, "" gives "" and " " gives " ". Nothing
// inside the quotes is escaped.
QString quote(const std::optional<QString>& text) {
    return text ? QLatin1Char('"') + *text + QLatin1Char('"') : QStringLiteral("none");
}

// Stands in for the application: requestExit only records its name, so quit_app can be checked
// without ending the test run. The log it holds by reference must outlive it.
class FakeApp : public AppControl {
public:
    explicit FakeApp(CallLog& log)
        : m_log(log) {}
    void requestExit() override { m_log.add(QStringLiteral("requestExit")); }

private:
    CallLog& m_log;
};

/// Any JSON value written as text; an empty text stands for no arguments at all.
QJsonValue parseJson(const QByteArray& text) {
    // An empty text yields Undefined, which the dispatcher must treat like {}; the "no arguments
    // at all" rows rely on this.
    if (text.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error;
    // QJsonDocument only parses an object or array at top level, so the text is wrapped in
    // brackets and the first element is taken. For example, true becomes [true] and yields a
    // boolean, and "Command mount not found" becomes a string value.
    const QJsonDocument document = QJsonDocument::fromJson("[" + text + "]", &error);
    // A typo in the test data aborts the whole run, so it can never pass as an expected decoding
    // failure.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test data: %s", text.constData());
    return document.array().at(0);
}

} // namespace

// Data-driven test: decoding_data lists the cases, and decoding runs once per row against a
// freshly built dispatcher.
class TestCommandTable : public QObject {
    Q_OBJECT

private slots:
    void productTableHasEveryCommandOnce();
    void decoding_data();
    void decoding();

private:
    // Shared by every row's fakes; decoding clears it before each dispatch so calls left from a
    // previous row are not counted.
    CallLog m_log;
};

void TestCommandTable::productTableHasEveryCommandOnce() {
    // Assembled from the areas' pieces: nothing lost, nothing twice, no row of one area left in another.
    const CommandTable table = makeCommandTable();
    // QStringList comparison is ordered, so this also pins the rows' order. A new command has to
    // be added to the expected list at its place, and any duplicate makes the lists differ in
    // length.
    QStringList names;
    for (const CommandRow& row : table.rows())
        names.append(row.name);
    QCOMPARE(names, QStringList({"start_auth", "account_identity", "mount_drive", "unmount_drive", "check_mount",
                                 "check_auth", "logout", "authenticate_mega", "engine_info", "quit_app",
                                 "pending_uploads", "sign_in_again", "get_accounts", "save_accounts",
                                 "start_new_list", "finish_hand_over", "drive_status", "transfer_status",
                                 "get_transfer_limits", "set_transfer_limits"}));
}

// The reply column holds JSON text that is parsed before comparing, so only its value matters.
// kind is checked only when ok is false.
void TestCommandTable::decoding_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("arguments"); // JSON text
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("reply"); // JSON text of the result or of the failure string
    QTest::addColumn<QStringList>("bodyCalls");
    QTest::addColumn<QString>("kind"); // of a failure, as the page gets it

    // The defaults mean most failure rows expect no body call at all and the failure kind "other".
    // A row passes a bodyCalls list only when decoding should let the call through.
    const auto row = [](const char* tag, const QString& name, const QByteArray& arguments, bool ok,
                        const QByteArray& reply, const QStringList& bodyCalls = {},
                        const QString& kind = QStringLiteral("other")) {
        QTest::newRow(tag) << name << arguments << ok << reply << bodyCalls << kind;
    };

    // Names are compared exactly.
    row("unknown command", "mount", "{}", false, R"("Command mount not found")");
    // The error text repeats the name exactly as sent, including its case.
    row("name differs in case", "Mount_Drive", R"({"provider":"a","letter":"G"})", false,
        R"("Command Mount_Drive not found")");
    // The name is put into the message as is, so an empty name leaves two spaces between "Command"
    // and "not found".
    row("empty name", "", "{}", false, R"("Command  not found")");

    // start_auth: three required texts, all decoded although the body uses only the first.
    row("start_auth decodes, then signs in", "start_auth", R"({"provider":"gdrive-1","clientId":"","clientSecret":""})",
        true, R"("Authenticated successfully")", {R"(startAuth("gdrive-1"))"});
    // Decoding failures follow one shape: the offending key and the command in backticks, then the
    // reason.
    row("start_auth without clientId", "start_auth", R"({"provider":"gdrive-1","clientSecret":""})", false,
        R"("invalid args `clientId` for command `start_auth`: command start_auth missing required key clientId")");
    // When every key is missing, the first declared key is reported, so keys are checked in the
    // command's own order.
    row("start_auth without arguments names the first key", "start_auth", "{}", false,
        R"("invalid args `provider` for command `start_auth`: command start_auth missing required key provider")");
    // An array carries no keys, so it fails exactly as an empty object does.
    row("start_auth arguments not an object", "start_auth", R"(["gdrive-1","",""])", false,
        R"("invalid args `provider` for command `start_auth`: command start_auth missing required key provider")");
    // No arguments at all (Undefined) fails exactly as an empty object does.
    row("start_auth no arguments at all", "start_auth", "", false,
        R"("invalid args `provider` for command `start_auth`: command start_auth missing required key provider")");
    row("start_auth null provider", "start_auth", R"({"provider":null,"clientId":"","clientSecret":""})", false,
        R"("invalid args `provider` for command `start_auth`: invalid type: null, expected a string")");
    // The JSON lists clientSecret first and it is also wrong, but clientId is reported. The order
    // is provider, clientId, clientSecret, whatever order the object uses.
    row("start_auth two bad arguments name the first", "start_auth",
        R"({"clientSecret":5,"clientId":true,"provider":"gdrive-1"})", false,
        R"("invalid args `clientId` for command `start_auth`: invalid type: boolean `true`, expected a string")");

    // mount_drive: text, letter, optional text.
    row("mount_drive with custom name", "mount_drive", R"({"provider":"gdrive-1","letter":"G","customName":"Work"})",
        true, R"("gdrive-1 mounted successfully on G:")", {R"(mountDrive("gdrive-1", "G", "Work"))"});
    // For the optional custom name, absent and null both reach the body as none.
    row("mount_drive custom name absent", "mount_drive", R"({"provider":"gdrive-1","letter":"G"})", true,
        R"("gdrive-1 mounted successfully on G:")", {R"(mountDrive("gdrive-1", "G", none))"});
    row("mount_drive custom name null", "mount_drive", R"({"provider":"gdrive-1","letter":"G","customName":null})",
        true, R"("gdrive-1 mounted successfully on G:")", {R"(mountDrive("gdrive-1", "G", none))"});
    row("mount_drive custom name empty", "mount_drive", R"({"provider":"gdrive-1","letter":"G","customName":""})", true,
        R"("gdrive-1 mounted successfully on G:")", {R"(mountDrive("gdrive-1", "G", ""))"});
    row("mount_drive custom name as sent", "mount_drive", R"({"provider":"gdrive-1","letter":"G","customName":" "})",
        true, R"("gdrive-1 mounted successfully on G:")", {R"(mountDrive("gdrive-1", "G", " "))"});
    // The letter is passed on in the case it was sent: the body and the reply both show g, not G.
    row("mount_drive letter in lower case", "mount_drive", R"({"provider":"gdrive-1","letter":"g"})", true,
        R"("gdrive-1 mounted successfully on g:")", {R"(mountDrive("gdrive-1", "g", none))"});
    // One character that is no drive letter never reaches the command: refused as the mount refused it.
    row("mount_drive letter a space", "mount_drive", R"({"provider":"gdrive-1","letter":" ","customName":" "})", false,
        R"("Invalid drive letter \" \": choose a single letter from A to Z.")");
    // These rows expect no body call: the A to Z check happens in the command layer after decoding
    // accepted a single character.
    row("mount_drive letter a digit", "mount_drive", R"({"provider":"gdrive-1","letter":"1"})", false,
        R"("Invalid drive letter \"1\": choose a single letter from A to Z.")");
    row("mount_drive letter a dot", "mount_drive", R"({"provider":"gdrive-1","letter":"."})", false,
        R"("Invalid drive letter \".\": choose a single letter from A to Z.")");
    // An account id is checked before the command runs, and shown as JSON.
    row("mount_drive account id with spaces", "mount_drive", R"({"provider":" gdrive-1 ","letter":"G"})", false,
        R"("Invalid account id: \" gdrive-1 \"")", {});
    // Unknown keys are skipped without error, and key names are case sensitive, so "Letter":5 does
    // not clash with "letter".
    row("mount_drive extra keys ignored", "mount_drive",
        R"({"provider":"gdrive-1","letter":"G","Letter":5,"drive":{},"customName":null,"x":[1]})", true,
        R"("gdrive-1 mounted successfully on G:")", {R"(mountDrive("gdrive-1", "G", none))"});
    // An optional text accepts only a string or null; any other type fails and names the optional
    // expectation.
    row("mount_drive custom name a number", "mount_drive", R"({"provider":"gdrive-1","letter":"G","customName":5})",
        false,
        R"("invalid args `customName` for command `mount_drive`: invalid type: integer `5`, expected a string or null")");
    row("mount_drive custom name an object", "mount_drive", R"({"provider":"gdrive-1","letter":"G","customName":{}})",
        false,
        R"("invalid args `customName` for command `mount_drive`: invalid type: map, expected a string or null")");
    // Without a letter, the drive's record is asked for one; these settings have no records.
    row("mount_drive letter absent", "mount_drive", R"({"provider":"gdrive-1"})", false,
        R"("No drive letter was given for gdrive-1, and it has no saved record. Add the account in Halvora's window first.")");
    // A null letter counts as absent: decoding lets it through, and the failure comes from the
    // lookup of a saved record, which a fresh AppSettings lacks.
    row("mount_drive letter null", "mount_drive", R"({"provider":"gdrive-1","letter":null})", false,
        R"("No drive letter was given for gdrive-1, and it has no saved record. Add the account in Halvora's window first.")");
    // An empty letter, unlike an absent one, is a decoding error, because a given letter must be
    // exactly one character.
    row("mount_drive letter empty", "mount_drive", R"({"provider":"gdrive-1","letter":""})", false,
        R"("invalid args `letter` for command `mount_drive`: invalid value: string \"\", expected a single character")");
    row("mount_drive letter of two characters", "mount_drive", R"({"provider":"gdrive-1","letter":"GH"})", false,
        R"("invalid args `letter` for command `mount_drive`: invalid value: string \"GH\", expected a single character")");
    // The sent letter is two characters, a quote and a backslash. The message shows it
    // JSON-escaped inside its own quotes.
    row("mount_drive letter with a quote", "mount_drive", R"({"provider":"gdrive-1","letter":"\"\\"})", false,
        R"("invalid args `letter` for command `mount_drive`: invalid value: string \"\\\"\\\\\", expected a single character")");
    row("mount_drive letter a number", "mount_drive", R"({"provider":"gdrive-1","letter":7})", false,
        R"("invalid args `letter` for command `mount_drive`: invalid type: integer `7`, expected a single character")");
    row("mount_drive letter an array", "mount_drive", R"({"provider":"gdrive-1","letter":["G"]})", false,
        R"("invalid args `letter` for command `mount_drive`: invalid type: sequence, expected a single character")");
    // é is one character, so it passes decoding and is then refused by the A to Z check. Length is
    // counted in characters, not UTF-8 bytes.
    row("mount_drive letter two bytes in UTF-8", "mount_drive", R"({"provider":"gdrive-1","letter":"é"})", false,
        R"("Invalid drive letter \"é\": choose a single letter from A to Z.")");
    // The emoji is two UTF-16 units but one code point, and it is decoded as one character, so the
    // count is by code point.
    row("mount_drive letter an emoji", "mount_drive", R"({"provider":"gdrive-1","letter":"\ud83d\ude00"})", false,
        R"("Invalid drive letter \"😀\": choose a single letter from A to Z.")");
    // Both values are bad, and the account id is the one reported, so its check runs before the
    // letter's range check.
    row("mount_drive bad account id before bad letter", "mount_drive", R"({"provider":"a b","letter":"1"})", false,
        R"("Invalid account id: \"a b\"")");
    // Two emoji are two code points, so this is refused already at decoding.
    row("mount_drive letter two emoji", "mount_drive", R"({"provider":"gdrive-1","letter":"😀😀"})", false,
        R"("invalid args `letter` for command `mount_drive`: invalid value: string \"😀😀\", expected a single character")");
    // An e followed by a combining accent is two code points, so it is refused even though it
    // shows as one glyph.
    row("mount_drive letter with a combining accent", "mount_drive", R"({"provider":"gdrive-1","letter":"e\u0301"})",
        false,
        R"("invalid args `letter` for command `mount_drive`: invalid value: string \"e\u0301\", expected a single character")");
    // provider is decoded before letter even though letter comes first in the object and is also
    // bad.
    row("mount_drive bad provider before bad letter", "mount_drive", R"({"letter":"","provider":1.5})", false,
        R"("invalid args `provider` for command `mount_drive`: invalid type: floating point `1.5`, expected a string")");
    // For mount_drive the decoding order is provider, letter, then customName.
    row("mount_drive bad letter before bad custom name", "mount_drive",
        R"({"customName":false,"letter":"GH","provider":"gdrive-1"})", false,
        R"("invalid args `letter` for command `mount_drive`: invalid value: string \"GH\", expected a single character")");

    // unmount_drive
    row("unmount_drive", "unmount_drive", R"({"provider":"onedrive-1"})", true,
        R"("onedrive-1 unmounted successfully")", {R"(unmountDrive("onedrive-1"))"});
    // unmount_drive reads only provider, so the letter key here is ignored, and the missing
    // provider is reported.
    row("unmount_drive provider absent", "unmount_drive", R"({"letter":"G"})", false,
        R"("invalid args `provider` for command `unmount_drive`: command unmount_drive missing required key provider")");
    row("unmount_drive provider an object", "unmount_drive", R"({"provider":{"id":"a"}})", false,
        R"("invalid args `provider` for command `unmount_drive`: invalid type: map, expected a string")");

    // check_mount
    row("check_mount mounted", "check_mount", R"({"letter":"M"})", true, "true", {R"(checkMount("M", none))"});
    // The fake checkMount answers true only for M, which gives the mounted and not-mounted pair.
    row("check_mount not mounted", "check_mount", R"({"letter":"N"})", true, "false", {R"(checkMount("N", none))"});
    // One character that is no drive letter holds no drive: no, without a look.
    row("check_mount a Cyrillic letter", "check_mount", R"({"letter":"Ж"})", true, "false");
    // These rows list no body call: a letter outside A to Z is answered false without asking the
    // drive side.
    row("check_mount a digit", "check_mount", R"({"letter":"1"})", true, "false");
    row("check_mount a digit for an account", "check_mount", R"({"letter":"1","provider":"gdrive-1"})", true, "false");
    // The answer for the letter is already known to be false, yet a bad account id still turns the
    // reply into a failure.
    row("check_mount a digit for a bad account id", "check_mount", R"({"letter":"1","provider":"a b"})", false,
        R"("Invalid account id: \"a b\"")");
    row("check_mount for an account", "check_mount", R"({"letter":"M","provider":"gdrive-1"})", true, "true",
        {R"(checkMount("M", "gdrive-1"))"});
    row("check_mount for another account", "check_mount", R"({"provider":"gdrive-2","letter":"N"})", true, "false",
        {R"(checkMount("N", "gdrive-2"))"});
    // A null provider reaches checkMount as none, the same as leaving the key out.
    row("check_mount provider null", "check_mount", R"({"letter":"M","provider":null})", true, "true",
        {R"(checkMount("M", none))"});
    row("check_mount provider a number", "check_mount", R"({"letter":"M","provider":7})", false,
        R"("invalid args `provider` for command `check_mount`: invalid type: integer `7`, expected a string or null")");
    // letter is decoded before provider even though provider comes first in the object.
    row("check_mount bad letter before bad provider", "check_mount", R"({"provider":7,"letter":"MN"})", false,
        R"("invalid args `letter` for command `check_mount`: invalid value: string \"MN\", expected a single character")");
    row("check_mount letter of two characters", "check_mount", R"({"letter":"MN"})", false,
        R"("invalid args `letter` for command `check_mount`: invalid value: string \"MN\", expected a single character")");
    row("check_mount letter empty", "check_mount", R"({"letter":""})", false,
        R"("invalid args `letter` for command `check_mount`: invalid value: string \"\", expected a single character")");
    row("check_mount letter absent", "check_mount", "{}", false,
        R"("invalid args `letter` for command `check_mount`: command check_mount missing required key letter")");
    row("check_mount letter false", "check_mount", R"({"letter":false})", false,
        R"("invalid args `letter` for command `check_mount`: invalid type: boolean `false`, expected a single character")");

    // check_auth
    row("check_auth", "check_auth", R"({"provider":"gdrive-1"})", true, "true", {R"(checkAuth("gdrive-1"))"});
    // A failure returned by the body is sent to the page unchanged as the failure text, with kind
    // "other". The body call is still logged.
    row("check_auth failing", "check_auth", R"({"provider":"locked-1"})", false, R"("store says no")",
        {R"(checkAuth("locked-1"))"});
    row("check_auth provider absent", "check_auth", "{}", false,
        R"("invalid args `provider` for command `check_auth`: command check_auth missing required key provider")");
    row("check_auth provider null", "check_auth", R"({"provider":null})", false,
        R"("invalid args `provider` for command `check_auth`: invalid type: null, expected a string")");

    // logout
    row("logout", "logout", R"({"provider":"dropbox-1"})", true, R"("Logged out successfully")",
        {R"(logout("dropbox-1"))"});
    row("logout provider absent", "logout", "{}", false,
        R"("invalid args `provider` for command `logout`: command logout missing required key provider")");
    row("logout provider negative", "logout", R"({"provider":-3})", false,
        R"("invalid args `provider` for command `logout`: invalid type: integer `-3`, expected a string")");

    // authenticate_mega: three required texts, an optional two-factor code.
    row("authenticate_mega twoFactor absent", "authenticate_mega", R"({"provider":"mega-1","user":"u","pass":"p"})",
        true, R"("Authenticated successfully")", {R"(authenticateMega("mega-1", "u", "p", none))"});
    row("authenticate_mega twoFactor null", "authenticate_mega",
        R"({"provider":"mega-1","user":"u","pass":"p","twoFactor":null})", true, R"("Authenticated successfully")",
        {R"(authenticateMega("mega-1", "u", "p", none))"});
    row("authenticate_mega twoFactor a string", "authenticate_mega",
        R"({"provider":"mega-1","user":"u","pass":"p","twoFactor":"123456"})", true, R"("Authenticated successfully")",
        {R"(authenticateMega("mega-1", "u", "p", "123456"))"});
    // The failure kind given by the body survives to the page, where failureKindName renders it as
    // "needs-second-factor".
    row("authenticate_mega failing", "authenticate_mega", R"({"provider":"mega-2","user":"u","pass":"p"})", false,
        R"("ERR_2FA_REQUIRED")", {R"(authenticateMega("mega-2", "u", "p", none))"}, "needs-second-factor");
    row("authenticate_mega twoFactor a number", "authenticate_mega",
        R"({"provider":"mega-1","user":"u","pass":"p","twoFactor":123456})", false,
        R"("invalid args `twoFactor` for command `authenticate_mega`: invalid type: integer `123456`, expected a string or null")");
    // pass is checked before the optional twoFactor, so its absence is reported rather than the
    // bad code.
    row("authenticate_mega pass absent before bad twoFactor", "authenticate_mega",
        R"({"provider":"mega-1","user":"u","twoFactor":1})", false,
        R"("invalid args `pass` for command `authenticate_mega`: command authenticate_mega missing required key pass")");
    // pass is also missing here, but user is reported because it comes earlier in the order.
    row("authenticate_mega user null", "authenticate_mega", R"({"provider":"mega-1","user":null})", false,
        R"("invalid args `user` for command `authenticate_mega`: invalid type: null, expected a string")");

    // quit_app takes nothing, so nothing can be wrong with its arguments.
    row("quit_app", "quit_app", "{}", true, "null", {"requestExit"});
    // With no arguments at all, quit_app still succeeds, and its result is JSON null.
    row("quit_app without arguments", "quit_app", "", true, "null", {"requestExit"});
    // The unknown key is ignored, since quit_app reads no arguments.
    row("quit_app with unknown keys", "quit_app", R"({"provider":5})", true, "null", {"requestExit"});
}

// Each row gets new fakes, a new table and a new dispatcher, so no state passes between rows
// except the log, which is cleared before the call.
void TestCommandTable::decoding() {
    QFETCH(QString, name);
    QFETCH(QByteArray, arguments);
    QFETCH(bool, ok);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, bodyCalls);
    QFETCH(QString, kind);

    DriveBehaviour handlers;
    // This fake takes an AccountId and a DriveLetter, so reaching it means both values were
    // accepted. Its reply is built from them, which is why the expected replies echo the letter's
    // case.
    handlers.mountDrive =
        [this](const CommandContext&, DriverAccess&, const halvora::vfs::AccountId& accountId,
               const halvora::vfs::DriveLetter& letter,
               const std::optional<QString>& customName) -> std::expected<QString, halvora::vfs::Failure> {
        m_log.add(QStringLiteral("mountDrive(%1, %2, %3)")
                      .arg(quote(accountId.text), quote(letter.text()), quote(customName)));
        return accountId.text + QStringLiteral(" mounted successfully on ") + letter.text() + QLatin1Char(':');
    };
    // This fake receives the account id as plain text and echoes it in its reply.
    handlers.unmountDrive = [this](const CommandContext&, DriverAccess&, const QString& accountId) {
        m_log.add(QStringLiteral("unmountDrive(%1)").arg(quote(accountId)));
        return accountId + QStringLiteral(" unmounted successfully");
    };
    handlers.checkMount = [this](const CommandContext&, const halvora::vfs::DriveLetter& letter,
                                 const std::optional<QString>& accountId) {
        m_log.add(QStringLiteral("checkMount(%1, %2)").arg(quote(letter.text()), quote(accountId)));
        // Compares the letter's text with M, so only M counts as mounted in this test.
        return letter == "M";
    };

    SignInBehaviour signIn;
    signIn.startAuth = [this](const CommandContext&, DriverAccess&,
                              const QString& accountId) -> std::expected<QString, QString> {
        m_log.add(QStringLiteral("startAuth(%1)").arg(quote(accountId)));
        return QStringLiteral("Authenticated successfully");
    };

    AccountBehaviour accounts;
    // Answers true for every account except locked-1, which gets a failure text.
    accounts.checkAuth = [this](const CommandContext&, const QString& accountId) -> std::expected<bool, QString> {
        m_log.add(QStringLiteral("checkAuth(%1)").arg(quote(accountId)));
        if (accountId == QStringLiteral("locked-1"))
            return std::unexpected(QStringLiteral("store says no"));
        return true;
    };
    accounts.logout = [this](const CommandContext&, DriverAccess&, const halvora::vfs::AccountId& accountId) {
        m_log.add(QStringLiteral("logout(%1)").arg(quote(accountId.text)));
        return QStringLiteral("Logged out successfully");
    };
    accounts.authenticateMega =
        [this](const CommandContext&, DriverAccess&, const QString& accountId, const QString& user,
               const QString& password,
               const std::optional<QString>& twoFactor) -> std::expected<QString, halvora::vfs::Failure> {
        m_log.add(QStringLiteral("authenticateMega(%1, %2, %3, %4)")
                      .arg(quote(accountId), quote(user), quote(password), quote(twoFactor)));
        // Only mega-2 fails, with the second-factor kind, so the page-facing kind mapping is
        // exercised.
        if (accountId == QStringLiteral("mega-2"))
            return std::unexpected(halvora::vfs::Failure(halvora::vfs::FailureKind::NeedsSecondFactor,
                                                         QStringLiteral("ERR_2FA_REQUIRED")));
        return QStringLiteral("Authenticated successfully");
    };

    // The fakes never use DriverAccess, so the lock has no driver behind it.
    DriverLock driver(nullptr);
    FakeApp app(m_log);
    // Drops entries a late body from an earlier row may have logged, so the final comparison sees
    // only this row's calls.
    m_log.take();
    // A fresh AppSettings holds no saved drive records; the "letter absent" and "letter null" rows
    // depend on this.
    CommandDispatcher dispatcher(CommandContext{std::make_shared<AppSettings>(), &app, &driver},
                                 tableWith(std::move(signIn), std::move(handlers), std::move(accounts)));

    // Stays empty until the callback runs, which lets the wait below tell "no reply yet" from any
    // reply.
    std::optional<CommandReply> received;
    // The reply may arrive later, through the callback, so the test polls for it rather than
    // reading it right after invoke.
    dispatcher.invoke(name, parseJson(arguments), [&](const CommandReply& r) { received = r; });
    // A reply that never comes fails the case; the dispatcher then drops it when it goes.
    QVERIFY2(QTest::qWaitFor([&] { return received.has_value(); },
                             int(std::chrono::milliseconds(halvora::test::kThreadWaitLimit).count())),
             "the reply to the call");

    QCOMPARE(received->ok, ok);
    // Both sides are parsed JSON values, so a text reply, a boolean and null are each compared by
    // value and type.
    QCOMPARE(received->value, parseJson(reply));
    // The kind is compared only for failures; on success it is not checked.
    if (!ok)
        QCOMPARE(halvora::vfs::failureKindName(received->kind), kind);
    // Checks both the count and the order of body calls; an empty list proves the row was refused
    // before any command body ran.
    QCOMPARE(m_log.take(), bodyCalls);
}

HALVORA_TEST_MAIN(TestCommandTable)
#include "test_command_table.moc"
