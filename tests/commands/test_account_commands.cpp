#include <csignal>
#include <future>
#include <thread>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "AccountIds.h"
#include "DriveFixture.h"
#include "MarkerValue.h"
#include "RealEngine.h"
#include "StandInEngine.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestResults.h"
#include "WaitLimits.h"
#include "auth/oauth2/ConnectionMarker.h"
#include "commands/AccountCommands.h"
#include "commands/DriveCommands.h"
#include "commands/DriveRecord.h"
#include "commands/SignInCommands.h"
#include "vfs/rclone/AccountIdentities.h"
#include "vfs/rclone/MegaConnection.h"
#include "vfs/rclone/UnsentFiles.h"

using namespace halvora;
using commands::AppSettings;
using commands::CommandContext;
using auth::oauth2::ConnectionMarker;
using vfs::rclone::DriverAccess;
using vfs::rclone::DriverLock;
using test::failureOf;
using test::freshAccountId;
using test::kCommandWaitLimit;
using test::kProgramRunLimit;
using test::markerValue;
using test::msecs;
using test::readFile;
using test::runEngine;
using test::writeFile;

namespace {

const QString kTwoFactor = QStringLiteral("ERR_2FA_REQUIRED");
const QString kInvalid = QStringLiteral("Invalid Mega email or password. Please check your credentials.");
const QString kGeneric = QStringLiteral("Mega auth failed. Please check your credentials and internet connection.");
const QString kPassword = QStringLiteral("s3cr3t pässwörd -x");

QString reveal(const QString& obscured) {
    // An obscured value may start with "-": it must not be read as an option.
    return runEngine({QStringLiteral("reveal"), QStringLiteral("--"), obscured}, kCommandWaitLimit)
        .standardOutput.trimmed();
}

// The value of a "key = value" line of a section.
QString lineValue(const QString& config, const QString& key) {
    for (const QString& line : config.split(QLatin1Char('\n'))) {
        if (line.startsWith(key + QStringLiteral(" = ")))
            return line.mid(key.size() + 3);
    }
    return {};
}

// A result as one comparable text.
template <typename T> QString outcome(const std::expected<T, vfs::Failure>& result) {
    if (!result)
        return QStringLiteral("failed: ") + result.error().text;
    return *result;
}

template <typename T> QString outcome(const std::expected<T, QString>& result) {
    if (!result)
        return QStringLiteral("failed: ") + result.error();
    if constexpr (std::is_same_v<T, bool>)
        return *result ? QStringLiteral("true") : QStringLiteral("false");
    else
        return *result;
}

QString failed(const QString& text) {
    return QStringLiteral("failed: ") + text;
}

} // namespace

class AccountCommandsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void checkAuthFollowsMarker();

    void megaConnects_data();
    void megaConnects();
    void megaRefusesLineBreaks_data();
    void megaRefusesLineBreaks();
    void megaTestFailureIsClassified_data();
    void megaTestFailureIsClassified();
    void megaReconnectKeepsWorkingSectionUntilReplaced();
    void megaTestRunWithoutAnswer_data();
    void megaTestRunWithoutAnswer();
    void megaHungTestRunEndsAtRunLimit();
    void megaWithRealEngineSaysWhatHappened();
    void engineTooOldIsRefusedButLogoutWorks();
    void checkAuthAnswersWhileMegaHoldsDriver();

    void moveUnsentFilesKeepsPathsAndMarksPartialFiles();
    void logoutOfUnknownAccount();
    void logoutKeepsFileWhoseUploadCannotFinish();
    void unsentNoticeNamesFolderAndPartialFiles_data();
    void unsentNoticeNamesFolderAndPartialFiles();
    void logoutAfterUploadLeavesNothingBehind();
    void logoutRemovesWhatTheEngineLeaves_data();
    void logoutRemovesWhatTheEngineLeaves();
    void logoutKeepsRemoteWhileDriveStaysMounted();

private:
    void startDriver(const QByteArray& fakeEngine = {},
                     std::chrono::milliseconds uploadTimeout = std::chrono::seconds(60),
                     std::chrono::milliseconds runTimeLimit = platform::kDefaultRunTimeLimit);
    QString account(const QString& provider) {
        m_accounts << freshAccountId(provider);
        return m_accounts.last();
    }
    std::expected<QString, vfs::Failure> authenticateMega(const QString& accountId, const QString& user,
                                                          const std::optional<QString>& twoFactor) {
        DriverAccess access(*m_lock, std::nullopt);
        return commands::authenticateMega(m_context, access, accountId, user, kPassword, twoFactor);
    }
    QString logout(const QString& accountId) {
        DriverAccess access(*m_lock, std::nullopt);
        return outcome(commands::logout(
            m_context, access, vfs::AccountId::split(accountId),
            [this](const platform::DesktopNotification& notification) { m_notifications << notification; }));
    }
    QString configPath() const { return m_fixture->roamingDir() + QStringLiteral("/com.halvora.skyferry/rclone.conf"); }
    QString config() const { return QString::fromUtf8(readFile(configPath())); }
    QString path(const QString& relative) const { return m_fixture->path(relative); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::DriveFixture> m_fixture;
    std::unique_ptr<DriverLock> m_lock;
    std::shared_ptr<AppSettings> m_settings;
    CommandContext m_context;
    QList<platform::DesktopNotification> m_notifications;
    QStringList m_accounts;
};

void AccountCommandsTest::init() {
    m_dir = std::make_unique<QTemporaryDir>(test::testRoot() + QStringLiteral("/case-XXXXXX"));
    QVERIFY(m_dir->isValid());
    m_fixture = std::make_unique<test::DriveFixture>(m_dir->path());
    m_notifications.clear();
    m_settings = std::make_shared<AppSettings>();
    m_settings->unsentDir = path(QStringLiteral("Unsent"));
    m_context = CommandContext{m_settings, nullptr, nullptr};
}

void AccountCommandsTest::cleanup() {
    for (const QString& id : std::as_const(m_accounts)) {
        if (const auto marker = ConnectionMarker::open(id, {}))
            marker->remove();
    }
    m_accounts.clear();
    m_lock.reset();
    m_fixture->cleanUp();
    m_fixture.reset();
    m_dir.reset();
}

void AccountCommandsTest::startDriver(const QByteArray& fakeEngine, std::chrono::milliseconds uploadTimeout,
                                      std::chrono::milliseconds runTimeLimit) {
    vfs::rclone::MountSettings settings = m_fixture->settings();
    settings.uploadTimeout = uploadTimeout;
    m_lock = std::make_unique<DriverLock>(m_fixture->manager(settings, fakeEngine, runTimeLimit));
    m_settings->engine.resourceDir = m_fixture->resourceDir();
    m_context = CommandContext{m_settings, nullptr, m_lock.get()};
}

void AccountCommandsTest::checkAuthFollowsMarker() {
    const QString id = account(QStringLiteral("gdrive"));
    QCOMPARE(outcome(commands::checkAuth(m_context, id)), QStringLiteral("false"));
    const auto marker = ConnectionMarker::open(id, {});
    QVERIFY2(marker, failureOf(marker));
    QVERIFY(marker->set(QStringLiteral("connected")));
    QCOMPARE(outcome(commands::checkAuth(m_context, id)), QStringLiteral("true"));
    // Any value counts, an empty one does not.
    QVERIFY(marker->set(QStringLiteral("something else")));
    QCOMPARE(outcome(commands::checkAuth(m_context, id)), QStringLiteral("true"));
    QVERIFY(marker->set(QString()));
    QCOMPARE(outcome(commands::checkAuth(m_context, id)), QStringLiteral("false"));
}

void AccountCommandsTest::megaConnects_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<std::optional<QString>>("twoFactor");
    QTest::addColumn<QString>("twoFactorLine");

    QTest::newRow("no code") << "user@example.com" << std::optional<QString>() << "";
    QTest::newRow("empty code") << "user@example.com" << std::optional<QString>(QString()) << "";
    QTest::newRow("blank code") << "user@example.com" << std::optional<QString>(QStringLiteral("   ")) << "";
    QTest::newRow("code with spaces") << "user@example.com" << std::optional<QString>(QStringLiteral(" 123456 "))
                                      << "123456";
    // The address is written as given, where the engine reads it back so.
    QTest::newRow("address with quotes and marks") << R"("O'Brien" #1;x@Example.com)" << std::optional<QString>() << "";
}

void AccountCommandsTest::megaConnects() {
    QFETCH(QString, user);
    QFETCH(std::optional<QString>, twoFactor);
    QFETCH(QString, twoFactorLine);

    const QString arguments = path(QStringLiteral("arguments"));
    startDriver(test::engineAnsweringLsd(test::lsdOutcome("", "          -1 2026-01-01 00:00:00        -1 Cloud\n", 0),
                                         arguments));
    const QString id = account(QStringLiteral("mega"));
    QCOMPARE(outcome(authenticateMega(id, user, twoFactor)), QStringLiteral("Authenticated successfully"));
    QCOMPARE(markerValue(id), std::optional<QString>(QStringLiteral("connected")));

    const QString obscured = lineValue(config(), QStringLiteral("pass"));
    QString expected = QLatin1Char('[') + id + QStringLiteral("]\ntype = mega\nuser = ") + user +
                       QStringLiteral("\npass = ") + obscured + QLatin1Char('\n');
    if (!twoFactorLine.isEmpty())
        expected += QStringLiteral("2fa = ") + twoFactorLine + QLatin1Char('\n');
    QCOMPARE(config(), expected);
    QCOMPARE(reveal(obscured), kPassword);

    // The test run names the remote and bounds its connection; the password reached no command line.
    const QString runs = QString::fromUtf8(readFile(arguments));
    QVERIFY2(runs.contains(QStringLiteral("lsd\n") + id + QStringLiteral(":\n--config\n") + configPath() +
                           QStringLiteral("\n--contimeout\n8s\n--timeout\n8s\n---")),
             qPrintable(runs));
    QVERIFY(!runs.contains(kPassword));
    QVERIFY(!config().contains(kPassword));
}

void AccountCommandsTest::megaRefusesLineBreaks_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<std::optional<QString>>("twoFactor");

    QTest::addColumn<QString>("refusal");

    QTest::newRow("address") << "a@b.c\n[evil]\ntype = local" << std::optional<QString>()
                             << "The e-mail address cannot contain a line break or another control character. "
                                "Please check it and try again.";
    QTest::newRow("code") << "a@b.c" << std::optional<QString>(QStringLiteral("12\r\n34"))
                          << "The two-factor code cannot contain a line break or another control character. "
                             "Please check it and try again.";
    // The engine would misread these, and after its next save of the file read nothing at all.
    QTest::newRow("leading backtick") << "`evil@example.org" << std::optional<QString>()
                                      << "The e-mail address cannot contain a backtick (`). Please check it and try "
                                         "again.";
    QTest::newRow("three quotes") << "\"\"\"evil@example.org" << std::optional<QString>()
                                  << "The e-mail address cannot start with three double quotes. Please check it and "
                                     "try again.";
    QTest::newRow("address with spaces") << " Spaced@Example.com " << std::optional<QString>()
                                         << "The e-mail address cannot start or end with a space. Please check it "
                                            "and try again.";
}

void AccountCommandsTest::megaRefusesLineBreaks() {
    QFETCH(QString, user);
    QFETCH(std::optional<QString>, twoFactor);
    QFETCH(QString, refusal);
    // Each value stands on one line of the configuration; a line break would add lines of its own.
    const QString arguments = path(QStringLiteral("arguments"));
    startDriver(test::engineAnsweringLsd(test::lsdOutcome("", "", 0), arguments));
    const QString id = account(QStringLiteral("mega"));
    const auto result = authenticateMega(id, user, twoFactor);
    QCOMPARE(outcome(result), failed(refusal));
    QVERIFY(!QFileInfo::exists(configPath()));
    QVERIFY(!QFileInfo::exists(arguments));
    QVERIFY(!markerValue(id));
}

void AccountCommandsTest::megaTestFailureIsClassified_data() {
    QTest::addColumn<QByteArray>("standardError");
    QTest::addColumn<QByteArray>("standardOutput");
    QTest::addColumn<QString>("expected");

    QTest::newRow("multi-factor in capitals")
        << QByteArray("Multi-Factor authentication REQUIRED") << QByteArray() << kTwoFactor;
    QTest::newRow("api code on output") << QByteArray() << QByteArray("error: EMFAREQUIRED") << kTwoFactor;
    QTest::newRow("totp") << QByteArray("TOTP missing") << QByteArray() << kTwoFactor;
    QTest::newRow("code and password") << QByteArray("wrong password or 2FA code") << QByteArray() << kTwoFactor;
    QTest::newRow("login failed") << QByteArray("Failed to create file system: Login Failed") << QByteArray()
                                  << kInvalid;
    QTest::newRow("api failure code") << QByteArray("couldn't login: EFAILED (-9)") << QByteArray() << kInvalid;
    QTest::newRow("credential") << QByteArray() << QByteArray("bad Credentials") << kInvalid;
    QTest::newRow("other text is trimmed") << QByteArray("\n\n   Network is unreachable  \n\n") << QByteArray("x")
                                           << "Mega auth failed: Network is unreachable";
    QTest::newRow("nothing on error stream") << QByteArray() << QByteArray("listing went wrong") << kGeneric;
    QTest::newRow("blank error stream") << QByteArray(" \n\t ") << QByteArray() << kGeneric;
}

void AccountCommandsTest::megaTestFailureIsClassified() {
    QFETCH(QByteArray, standardError);
    QFETCH(QByteArray, standardOutput);
    QFETCH(QString, expected);

    const vfs::Failure classified = vfs::rclone::classifyMegaTestFailure(standardError, standardOutput);
    QCOMPARE(classified.text, expected);
    QCOMPARE(classified.kind == vfs::FailureKind::NeedsSecondFactor, expected == kTwoFactor);

    // The same through the command with a stand-in engine: the refused credentials are not kept and
    // the marker is not set.
    startDriver(test::engineAnsweringLsd(test::lsdOutcome(standardError, standardOutput, 1),
                                         path(QStringLiteral("arguments"))));
    const QString id = account(QStringLiteral("mega"));
    const QByteArray before = "[other]\ntype = local\n";
    writeFile(configPath(), before);
    const auto result = authenticateMega(id, QStringLiteral("user@example.com"), QStringLiteral("654321"));
    QCOMPARE(outcome(result), failed(expected));
    QVERIFY(!result.error().text.contains(kPassword));
    // The page asks for the code when the failure is of that kind, whatever its text.
    QCOMPARE(result.error().kind == vfs::FailureKind::NeedsSecondFactor, expected == kTwoFactor);
    QVERIFY(!markerValue(id));
    QCOMPARE(readFile(configPath()), before);
}

void AccountCommandsTest::megaReconnectKeepsWorkingSectionUntilReplaced() {
    // The engine lists the remote while the file "allowed" is there, and refuses the credentials otherwise.
    const QString allowed = path(QStringLiteral("allowed"));
    startDriver(test::engineAnsweringLsd("if [ -e '" + allowed.toUtf8() + "' ]; then exit 0; fi\n" +
                                             test::lsdOutcome("Failed to create file system: Login Failed", "", 1),
                                         path(QStringLiteral("arguments"))));
    const QString id = account(QStringLiteral("mega"));
    writeFile(configPath(), "[before]\ntype = local\n");
    writeFile(allowed, "");
    QCOMPARE(outcome(authenticateMega(id, QStringLiteral("a@b.c"), std::nullopt)),
             QStringLiteral("Authenticated successfully"));
    writeFile(configPath(), readFile(configPath()) + "\n[after]\ntype = local\n");
    const QByteArray working = readFile(configPath());

    // A reconnect the engine refuses puts the working section back as it was.
    QFile::remove(allowed);
    QCOMPARE(outcome(authenticateMega(id, QStringLiteral("other@b.c"), QStringLiteral("111222"))), failed(kInvalid));
    QCOMPARE(readFile(configPath()), working);
    QCOMPARE(markerValue(id), std::optional<QString>(QStringLiteral("connected")));

    // One that works replaces the section where it stands.
    writeFile(allowed, "");
    QCOMPARE(outcome(authenticateMega(id, QStringLiteral("other@b.c"), QStringLiteral("111222"))),
             QStringLiteral("Authenticated successfully"));
    const QString pass = lineValue(config(), QStringLiteral("pass"));
    QCOMPARE(reveal(pass), kPassword);
    QCOMPARE(config(), QStringLiteral("[before]\ntype = local\n[") + id +
                           QStringLiteral("]\ntype = mega\nuser = other@b.c\npass = ") + pass +
                           QStringLiteral("\n2fa = 111222\n\n[after]\ntype = local\n"));
}

void AccountCommandsTest::megaTestRunWithoutAnswer_data() {
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<QString>("runError");
    QTest::addColumn<int>("limitMs");
    QTest::addColumn<QString>("expected");

    QTest::newRow("time limit") << true << "The engine did not answer within 60 seconds" << 60000
                                << "Mega auth failed: the engine did not answer within 60 seconds";
    QTest::newRow("shortened limit") << true << "The engine did not answer within 0.5 seconds" << 500
                                     << "Mega auth failed: the engine did not answer within 0.5 seconds";
    QTest::newRow("not started") << false << "No such file or directory (os error 2)" << 60000
                                 << "Failed to test rclone authentication: No such file or directory (os error 2)";
}

void AccountCommandsTest::megaTestRunWithoutAnswer() {
    QFETCH(bool, timedOut);
    QFETCH(QString, runError);
    QFETCH(int, limitMs);
    QFETCH(QString, expected);
    using Kind = platform::ProcessError::Kind;
    const platform::ProcessError error{timedOut ? Kind::TimedOut : Kind::NotStarted, runError};
    QCOMPARE(vfs::rclone::megaTestRunFailureText(error, std::chrono::milliseconds(limitMs)), expected);
}

void AccountCommandsTest::megaHungTestRunEndsAtRunLimit() {
    // The test run's lsd never ends nor answers and ignores SIGTERM; everything else is the real engine.
    const QString pidFile = path(QStringLiteral("lsd.pid"));
    startDriver(test::engineAnsweringLsd(test::neverEndingEngine(pidFile), path(QStringLiteral("arguments"))),
                std::chrono::seconds(60), std::chrono::seconds(2));
    const QString id = account(QStringLiteral("mega"));

    auto connecting = std::async(std::launch::async, [&] {
        return authenticateMega(id, QStringLiteral("user@example.com"), QStringLiteral("123456"));
    });
    // Ends a stand-in left running before the command is waited for, however the test ends.
    const auto killLeftover = qScopeGuard([&] { test::killStandIn(pidFile); });
    // Far below the stand-in's own end and the default limit, far above the shortened one.
    QVERIFY2(connecting.wait_for(std::chrono::seconds(45)) == std::future_status::ready,
             "authenticate_mega did not answer although its test run was over the engine-run limit");
    QCOMPARE(outcome(connecting.get()),
             failed(QStringLiteral("Mega auth failed: the engine did not answer within 2 seconds")));

    const qint64 pid = test::standInPid(pidFile);
    QVERIFY2(pid > 0, "the test run never reached the stand-in's lsd");
    QVERIFY2(test::processEnded(pid), "the hung test run was left running");

    // The account does not look connected, and the credentials that were never checked are not kept.
    QVERIFY(!markerValue(id));
    QCOMPARE(outcome(commands::checkAuth(m_context, id)), QStringLiteral("false"));
    QVERIFY(!config().contains(QLatin1Char('[') + id + QLatin1Char(']')));
}

void AccountCommandsTest::megaWithRealEngineSaysWhatHappened() {
    // Debian's engine has no Mega backend: the user is told so before anything is written, and a
    // Mega drive is not even tried.
    startDriver();
    const QString id = account(QStringLiteral("mega"));
    const QString refusal = QStringLiteral("The installed rclone (v1.60.1-DEV) has no Mega support. Install rclone "
                                           "from rclone.org, then connect again.");
    QCOMPARE(outcome(authenticateMega(id, QStringLiteral("user@example.com"), std::nullopt)), failed(refusal));
    QVERIFY(!markerValue(id));
    QVERIFY(!QFileInfo::exists(configPath()));
    DriverAccess access(*m_lock, std::nullopt);
    QCOMPARE(outcome(commands::mountDrive(m_context, access, vfs::AccountId::split(id), "M", std::nullopt)),
             failed(refusal));
    QVERIFY(!QFileInfo::exists(m_fixture->mountPoint(QStringLiteral("M"))));
}

void AccountCommandsTest::engineTooOldIsRefusedButLogoutWorks() {
    const QString arguments = path(QStringLiteral("arguments"));
    startDriver("if [ \"$1\" = version ]; then echo 'rclone v1.59.2'; exit 0; fi\n"
                "echo \"$1\" >> '" +
                arguments.toUtf8() + "'\nexec /usr/bin/rclone \"$@\"\n");
    const QString mega = account(QStringLiteral("mega"));
    const QString drive = account(QStringLiteral("gdrive"));
    const QString refusal = QStringLiteral("The installed rclone (v1.59.2) is too old: Halvora needs 1.60 or newer.");
    QCOMPARE(outcome(authenticateMega(mega, QStringLiteral("user@example.com"), std::nullopt)), failed(refusal));
    DriverAccess access(*m_lock, std::nullopt);
    QCOMPARE(outcome(commands::mountDrive(m_context, access, vfs::AccountId::split(drive), "G", std::nullopt)),
             failed(refusal));
    QVERIFY(!QFileInfo::exists(configPath()));
    // Only its list of backends was asked for; nothing was obscured, tested or mounted.
    QCOMPARE(QString::fromUtf8(readFile(arguments)), QStringLiteral("help\n"));
    QCOMPARE(logout(drive), QStringLiteral("Logged out successfully"));
}

void AccountCommandsTest::checkAuthAnswersWhileMegaHoldsDriver() {
    const QString started = path(QStringLiteral("started"));
    const QString release = path(QStringLiteral("release"));
    startDriver(test::engineAnsweringLsd(test::lsdHeldUntil(started, release, 120), path(QStringLiteral("arguments"))));
    const QString mega = account(QStringLiteral("mega"));
    const QString other = account(QStringLiteral("gdrive"));
    QVERIFY(ConnectionMarker::open(other, {})->set(QStringLiteral("connected")));

    auto connecting = std::async(
        std::launch::async, [&] { return authenticateMega(mega, QStringLiteral("user@example.com"), std::nullopt); });
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(started), "the Mega test run did not start", msecs(kProgramRunLimit));
    // The driver is held by the test run; check_auth does not wait for it.
    QCOMPARE(outcome(commands::checkAuth(m_context, other)), QStringLiteral("true"));
    QCOMPARE(outcome(commands::checkAuth(m_context, mega)), QStringLiteral("false"));
    QVERIFY2(connecting.wait_for(std::chrono::seconds(0)) == std::future_status::timeout,
             "the test run ended before it was released");
    writeFile(release, "");
    QVERIFY2(connecting.wait_for(std::chrono::seconds(120)) == std::future_status::ready,
             "authenticate_mega did not finish after the release");
    QCOMPARE(outcome(connecting.get()), QStringLiteral("Authenticated successfully"));
    QCOMPARE(outcome(commands::checkAuth(m_context, mega)), QStringLiteral("true"));
}

void AccountCommandsTest::moveUnsentFilesKeepsPathsAndMarksPartialFiles() {
    const QString cache = path(QStringLiteral("cache/acct"));
    const auto record = [&](const QString& relative, qint64 size, const QByteArray& ranges, bool dirty) {
        writeFile(cache + QStringLiteral("/vfsMeta/acct/") + relative,
                  "{\"ModTime\":\"2026-12-15T03:27:30Z\",\"Size\":" + QByteArray::number(size) + ",\"Rs\":" + ranges +
                      ",\"Fingerprint\":\"\",\"Dirty\":" + (dirty ? "true" : "false") + "}");
        writeFile(cache + QStringLiteral("/vfs/acct/") + relative, QByteArray(size, 'x'));
    };
    record(QStringLiteral("top.txt"), 6, "[{\"Pos\":0,\"Size\":6}]", true);
    record(QStringLiteral("docs/deep/report.tar.gz"), 10, "[{\"Pos\":5,\"Size\":5},{\"Pos\":0,\"Size\":5}]", true);
    record(QStringLiteral("docs/partial.bin"), 10, "[{\"Pos\":0,\"Size\":3},{\"Pos\":4,\"Size\":6}]", true);
    record(QStringLiteral("docs/sent.txt"), 4, "[{\"Pos\":0,\"Size\":4}]", false);
    // A file of the same name kept at an earlier logout stays as it is.
    const QString target = path(QStringLiteral("Unsent/acct"));
    writeFile(target + QStringLiteral("/top.txt"), "earlier");

    const vfs::rclone::UnsentFiles result = vfs::rclone::moveUnsentFiles(cache, target, path(QStringLiteral("cache")));
    QStringList moved;
    for (const auto& file : result.moved)
        moved << QDir(target).relativeFilePath(file.path) +
                     (file.incomplete ? QStringLiteral(" (partial)") : QString());
    moved.sort();
    QCOMPARE(moved,
             QStringList({QStringLiteral("docs/deep/report.tar.gz"),
                          QStringLiteral("docs/partial.bin.incomplete (partial)"), QStringLiteral("top (2).txt")}));
    QVERIFY(result.left.isEmpty());
    QCOMPARE(readFile(target + QStringLiteral("/top.txt")), QByteArray("earlier"));
    QCOMPARE(readFile(target + QStringLiteral("/top (2).txt")), QByteArray("xxxxxx"));
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/docs/sent.txt")));
    // The rest of the cache holds copies of what the remote has.
    QVERIFY(!QFileInfo::exists(cache));
    QCOMPARE(vfs::rclone::accountFileName(QStringLiteral("../x/y")), QStringLiteral("%2E%2E%2Fx%2Fy"));
}

void AccountCommandsTest::logoutOfUnknownAccount() {
    startDriver();
    const QString id = account(QStringLiteral("dropbox"));
    QCOMPARE(logout(id), QStringLiteral("Logged out successfully"));
    QVERIFY(m_notifications.isEmpty());
    QVERIFY(!QFileInfo::exists(m_settings->unsentDir));
}

void AccountCommandsTest::logoutKeepsFileWhoseUploadCannotFinish() {
    startDriver({}, std::chrono::milliseconds(0));
    const QString id = account(QStringLiteral("gdrive"));
    {
        const auto driver = m_lock->lock();
        m_fixture->addRemote(*driver, id);
        QVERIFY(ConnectionMarker::open(id, {})->set(QStringLiteral("connected")));
        const auto mounted = driver->mount(id, "G", std::nullopt);
        QVERIFY2(mounted, failureOf(mounted));
    }
    const QString drive = m_fixture->mountPoint(QStringLiteral("G"));
    writeFile(drive + QStringLiteral("/docs/report.txt"), "written just before logging out");

    QCOMPARE(logout(id), QStringLiteral("Logged out successfully"));
    QVERIFY(!test::isListedMount(drive));
    QVERIFY(!QFileInfo::exists(m_fixture->backDir(id) + QStringLiteral("/docs/report.txt")));
    // The engine caches the files of an alias remote under the remote it points at, here the
    // folder behind it; a cloud account's files are cached under the account's own name.
    const QString kept = m_settings->unsentDir + QLatin1Char('/') + id;
    QCOMPARE(readFile(kept + m_fixture->backDir(id) + QStringLiteral("/docs/report.txt")),
             QByteArray("written just before logging out"));

    QCOMPARE(m_notifications.size(), 1);
    QCOMPARE(m_notifications.first().appName, QStringLiteral("Halvora"));
    QCOMPARE(m_notifications.first().title, QStringLiteral("Files kept from ") + id);
    QCOMPARE(m_notifications.first().body,
             QStringLiteral("1 file was not uploaded before logging out. It is in %1.").arg(kept));

    QVERIFY(!markerValue(id));
    QVERIFY(!config().contains(QLatin1Char('[') + id + QLatin1Char(']')));
    QVERIFY(!QFileInfo::exists(vfs::rclone::engineCacheDir(m_lock->lock()->mountSettings(), id)));
}

void AccountCommandsTest::unsentNoticeNamesFolderAndPartialFiles_data() {
    QTest::addColumn<int>("moved");
    QTest::addColumn<QStringList>("incomplete");
    QTest::addColumn<int>("left");
    QTest::addColumn<QString>("body");

    QTest::newRow("one") << 1 << QStringList() << 0 << "1 file was not uploaded before logging out. It is in /u/x.";
    QTest::newRow("several, partial") << 3 << QStringList{"a.bin.incomplete", "b.incomplete"} << 0
                                      << "3 files were not uploaded before logging out. They are in /u/x. Only "
                                         "partly saved: a.bin.incomplete, b.incomplete.";
    QTest::newRow("some left") << 1 << QStringList() << 2
                               << "1 file was not uploaded before logging out. It is in /u/x. 2 files could not be "
                                  "moved and stay in the engine's cache; log in again to upload them.";
}

void AccountCommandsTest::unsentNoticeNamesFolderAndPartialFiles() {
    QFETCH(int, moved);
    QFETCH(QStringList, incomplete);
    QFETCH(int, left);
    QFETCH(QString, body);
    QCOMPARE(commands::unsentNotice(QStringLiteral("gdrive-1"), QStringLiteral("/u/x"), moved, incomplete, left).body,
             body);
}

void AccountCommandsTest::logoutAfterUploadLeavesNothingBehind() {
    startDriver();
    const QString id = account(QStringLiteral("yandex"));
    {
        const auto driver = m_lock->lock();
        m_fixture->addRemote(*driver, id);
        const auto mounted = driver->mount(id, "H", std::nullopt);
        QVERIFY2(mounted, failureOf(mounted));
    }
    writeFile(m_fixture->mountPoint(QStringLiteral("H")) + QStringLiteral("/notes.txt"), "uploaded at logout");
    // Who signed in goes with the account, from its record; another account's stays.
    m_settings->configDir = path(QStringLiteral("config"));
    const commands::AccountRecords identities = commands::accountRecordsOf(*m_settings);
    const QString other = account(QStringLiteral("yandex"));
    QVERIFY(identities.save(QStringLiteral("yandex"), QJsonArray{QJsonObject{{"id", id}, {"letter", "H"}},
                                                                 QJsonObject{{"id", other}, {"letter", "I"}}}));
    QVERIFY(
        identities.keepIdentity(id, vfs::rclone::AccountIdentity{QStringLiteral("1130000001"), QStringLiteral("alice")}));
    QVERIFY(identities.keepIdentity(other, vfs::rclone::AccountIdentity{QStringLiteral("1130000002"), QString()}));
    const auto nameOf = [&](const QString& accountId) {
        return commands::accountIdentityOf(m_context, accountId).value(QStringLiteral("name"));
    };
    QCOMPARE(nameOf(id), QJsonValue(QStringLiteral("alice")));
    QCOMPARE(nameOf(other), QJsonValue(QJsonValue::Null));

    QCOMPARE(logout(id), QStringLiteral("Logged out successfully"));
    QCOMPARE(identities.identityOf(id).value(), std::optional<vfs::rclone::AccountIdentity>());
    QVERIFY(!identities.find(id).value().value_or(QJsonObject()).contains("identity"));
    QCOMPARE(nameOf(id), QJsonValue(QJsonValue::Null));
    QVERIFY(identities.identityOf(other).value_or(std::nullopt));
    QCOMPARE(readFile(m_fixture->backDir(id) + QStringLiteral("/notes.txt")), QByteArray("uploaded at logout"));
    QVERIFY(!QFileInfo::exists(m_settings->unsentDir));
    QVERIFY(m_notifications.isEmpty());
    QVERIFY(!config().contains(QLatin1Char('[') + id + QLatin1Char(']')));
}

void AccountCommandsTest::logoutRemovesWhatTheEngineLeaves_data() {
    QTest::addColumn<QByteArray>("configDelete");
    QTest::addColumn<QByteArray>("otherSections");
    QTest::addColumn<QString>("leftOver");

    const QByteArray others = "[kept]\ntype = local\ndescription = [x]\n\n[last]\ntype = local\n";
    QTest::newRow("engine fails") << QByteArray("echo 'Failed to save config: permission denied' >&2; exit 1") << others
                                  << "";
    QTest::newRow("engine says done but leaves it") << QByteArray("exit 0") << others << "";
    // Text that is not UTF-8 is never rewritten: what stays, and why, is said.
    QTest::newRow("file cannot be rewritten")
        << QByteArray("echo 'Failed to save config: permission denied' >&2; exit 1")
        << QByteArray("[kept]\ntype = local\ndescription = \xff\n") << "rewrite refused";
}

void AccountCommandsTest::logoutRemovesWhatTheEngineLeaves() {
    QFETCH(QByteArray, configDelete);
    QFETCH(QByteArray, otherSections);
    QFETCH(QString, leftOver);
    startDriver("if [ \"$1\" = config ] && [ \"$2\" = delete ]; then " + configDelete +
                "; fi\nexec /usr/bin/rclone \"$@\"\n");
    const QString id = account(QStringLiteral("gdrive"));
    const QByteArray section = "[" + id.toUtf8() +
                               "]\ntype = drive\nclient_id = cid\nclient_secret = topsecret\n"
                               "token = {\"access_token\":\"at\",\"refresh_token\":\"rt\"}\n";
    writeFile(configPath(), otherSections + "\n" + section);
    QVERIFY(ConnectionMarker::open(id, {})->set(QStringLiteral("connected")));

    const QString reply = logout(id);
    if (leftOver.isEmpty()) {
        QCOMPARE(reply, QStringLiteral("Logged out successfully"));
        // Everything around the section stays as it was, the empty line before it too.
        QCOMPARE(readFile(configPath()), otherSections + "\n");
        QVERIFY(!markerValue(id));
        return;
    }
    const QString shownPath = QDir::toNativeSeparators(configPath());
    QCOMPARE(reply, failed(QStringLiteral("Could not log out of %1: its sign-in (token or password) is still in the "
                                          "configuration file %2. The engine could not remove it (Failed to save "
                                          "config: permission denied). The configuration file %2 is not valid UTF-8 "
                                          "text; it was left unchanged. Log out again, or remove the section [%1] "
                                          "from that file yourself.")
                               .arg(id, shownPath)));
    // The account still shows as connected, so the logout can be pressed again.
    QCOMPARE(readFile(configPath()), otherSections + "\n" + section);
    QCOMPARE(markerValue(id), std::optional<QString>(QStringLiteral("connected")));
}

void AccountCommandsTest::logoutKeepsRemoteWhileDriveStaysMounted() {
    startDriver({}, std::chrono::milliseconds(0));
    const QString id = account(QStringLiteral("onedrive"));
    qint64 engine = 0;
    {
        const auto driver = m_lock->lock();
        m_fixture->addRemote(*driver, id);
        const auto mounted = driver->mount(id, "K", std::nullopt);
        QVERIFY2(mounted, failureOf(mounted));
        engine = driver->mountTable().find(id)->pid;
    }
    QVERIFY(ConnectionMarker::open(id, {})->set(QStringLiteral("connected")));
    const QString drive = m_fixture->mountPoint(QStringLiteral("K"));
    const QByteArray remote = readFile(configPath());

    // The engine is gone and its mount cannot be taken away: FUSE's helper refuses.
    ::kill(pid_t(engine), SIGKILL);
    QTRY_VERIFY2_WITH_TIMEOUT(test::processEnded(engine), "the engine did not end", msecs(kProgramRunLimit));
    const QString helpers = path(QStringLiteral("refusing-helpers"));
    test::writeScript(helpers + QStringLiteral("/fusermount3"), "echo 'fusermount3: not allowed' >&2\nexit 1\n");
    const QByteArray searchPath = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(helpers) + ':' + searchPath);
    auto restorePath = qScopeGuard([&] { qputenv("PATH", searchPath); });

    QCOMPARE(logout(id), failed(QStringLiteral("Could not log out of %1: its drive could not be taken down (%2 is "
                                               "still mounted). Nothing was removed. Close the programs that use the "
                                               "drive, then log out again.")
                                    .arg(id, drive)));
    QCOMPARE(readFile(configPath()), remote);
    QCOMPARE(markerValue(id), std::optional<QString>(QStringLiteral("connected")));
    QVERIFY(!QFileInfo::exists(m_settings->unsentDir));

    // Once the mount can be taken away, the same logout goes through.
    restorePath.dismiss();
    qputenv("PATH", searchPath);
    QCOMPARE(logout(id), QStringLiteral("Logged out successfully"));
    QVERIFY(!test::isListedMount(drive));
    QVERIFY(!config().contains(QLatin1Char('[') + id + QLatin1Char(']')));
    QVERIFY(!markerValue(id));
}

HALVORA_TEST_MAIN(AccountCommandsTest)
#include "test_account_commands.moc"
