/*
 * Checks the manager that keeps the engine's configuration: it makes a folder only the owner can
 * open under the roaming data folder, takes over an older configuration once, picks which engine
 * to run, hands secrets to the engine to obscure, and removes remote sections with the engine or
 * by itself. init gives each test a fresh temporary folder, locations points the roaming, resource
 * and development engine paths into it, and makeManager builds a manager from those. Tests that
 * check a real obscure and reveal run the engine installed at kRealEngine; the others write small
 * shell scripts as the engine to record its arguments and input, fail, or hang.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "StandInEngine.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestResults.h"
#include "platform/Process.h"
#include "vfs/rclone/RcloneManager.h"

using halvora::vfs::rclone::EngineLocations;
using halvora::vfs::rclone::MountSettings;
using halvora::vfs::rclone::RcloneManager;
using halvora::test::failureOf;
using halvora::test::readFile;
using halvora::test::writeFile;
using halvora::test::writeScript;

namespace {

// Tests that check the real round trip of obscure and reveal need the engine installed at this
// path.
const QString kRealEngine = QStringLiteral("/usr/bin/rclone");

// Comparing against the Owner bits alone means a folder with mode 0700 yields exactly ReadOwner |
// WriteOwner | ExeOwner.
QFile::Permissions modeOf(const QString& path) {
    // Only the owner, group and other bits; Qt's "user" bits repeat the owner's.
    return QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
}

// The sections of a configuration file as the engine sees them: name to its lines without blanks.
QMap<QString, QStringList> parseSections(const QByteArray& content) {
    // Lines before the first header collect under an empty name; blank and comment lines are
    // dropped, so spacing changes in the file never affect comparisons.
    QMap<QString, QStringList> sections;
    QString current;
    for (const QString& raw : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            // Creates the entry even when the section has no lines, so an empty section still
            // counts as present.
            sections[current];
            continue;
        }
        sections[current].append(line);
    }
    return sections;
}

} // namespace

class RcloneManagerTest : public QObject {
    Q_OBJECT

private slots:
    // Qt runs init before every test function, so no test sees another's files or manager.
    void init();

    void createsPrivateConfigDirWithoutConfig();
    void takesOverOlderConfig_data();
    void takesOverOlderConfig();
    void failedTakeOverIsIgnored();
    void choosesEngine_data();
    void choosesEngine();
    void failsWithoutRoamingDir();
    void failsWhenConfigDirCannotBeMade_data();
    void failsWhenConfigDirCannotBeMade();

    void obscuredSecretIsRevealedByEngine_data();
    void obscuredSecretIsRevealedByEngine();
    void secretGoesToEngineOnStandardInput();
    void secretWithLineBreakIsRefusedBeforeEngineRuns_data();
    void secretWithLineBreakIsRefusedBeforeEngineRuns();
    void obscureWithMissingEngine();
    void obscureReportsEngineErrorUntrimmed();

    void deleteRemovesExactlyOneSection();
    void deleteOfUnknownNameSucceeds();
    void deleteWithMissingEngineRemovesSectionItself();
    void engineThatNeverAnswersIsEnded_data();
    void engineThatNeverAnswersIsEnded();

private:
    EngineLocations locations(const QString& engine = kRealEngine) const;
    std::unique_ptr<RcloneManager> makeManager(const QString& engine = kRealEngine,
                                               std::chrono::milliseconds runTimeLimit = std::chrono::seconds(60)) const;

    // Recreated by init for each test and removed with its contents when replaced or when the test
    // object goes.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_roaming;
};

void RcloneManagerTest::init() {
    // Made under the shared test root so that every case folder lands in one place.
    m_dir = std::make_unique<QTemporaryDir>(halvora::test::testRoot() + QStringLiteral("/case-XXXXXX"));
    QVERIFY(m_dir->isValid());
    // Only a path: the roaming folder is not created here, so the manager's own creation of it is
    // what the tests see.
    m_roaming = m_dir->filePath(QStringLiteral("roaming"));
}

EngineLocations RcloneManagerTest::locations(const QString& engine) const {
    EngineLocations result;
    result.roamingDataDir = m_roaming;
    // The app folder exists only when a test writes into it, so by default there is no shipped
    // engine and the development engine is chosen.
    result.resourceDir = m_dir->filePath(QStringLiteral("app"));
    result.developmentEnginePath = engine;
    return result;
}

std::unique_ptr<RcloneManager> RcloneManagerTest::makeManager(const QString& engine,
                                                              std::chrono::milliseconds runTimeLimit) const {
    // The default limit of 60 seconds only bounds each engine run; the hung-engine test passes 1
    // second.
    auto manager = RcloneManager::create(locations(engine), MountSettings{}, runTimeLimit);
    if (!manager) {
        // The reason is logged before returning null, so a QVERIFY(manager) failure still shows
        // why creation failed.
        qWarning("create failed: %s", qPrintable(manager.error()));
        return nullptr;
    }
    return std::move(*manager);
}

void RcloneManagerTest::createsPrivateConfigDirWithoutConfig() {
    auto manager = makeManager();
    QVERIFY(manager);
    const QString configDir = m_roaming + QStringLiteral("/com.halvora.skyferry");
    // The configuration file sits inside the private folder made under the roaming folder.
    QCOMPARE(manager->configPath(), configDir + QStringLiteral("/rclone.conf"));
    QVERIFY(QFileInfo(configDir).isDir());
    QCOMPARE(modeOf(configDir), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Creating the manager makes the folder but no configuration file.
    QVERIFY(!QFileInfo::exists(manager->configPath()));

    // The first section written brings the file into being, holding exactly that section.
    const QByteArray section = "[gdrive-1]\ntype = drive\nclient_id = \n";
    const auto written = manager->writeRemoteSection(QStringLiteral("gdrive-1"), QString::fromUtf8(section));
    QVERIFY2(written, failureOf(written));
    // The file holds the written section byte for byte, with nothing added around it.
    QCOMPARE(readFile(manager->configPath()), section);
    // The file is readable and writable by the owner alone.
    QCOMPARE(modeOf(manager->configPath()), QFile::ReadOwner | QFile::WriteOwner);

    // An existing folder that others can read is closed again.
    QFile::setPermissions(configDir,
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    // A second manager over the same folder takes the group and other bits away again and leaves
    // the file's content as it was.
    QVERIFY(makeManager());
    QCOMPARE(modeOf(configDir), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(readFile(manager->configPath()), section);
}

void RcloneManagerTest::takesOverOlderConfig_data() {
    QTest::addColumn<bool>("hasConfig");
    QTest::addColumn<bool>("hasMirel");
    QTest::addColumn<bool>("hasCanopy");
    QTest::addColumn<QByteArray>("expected");
    // With no own file, the file under com.mirel.canopy-app is preferred over the one under
    // canopy-app.
    QTest::newRow("both older: the newer name wins") << false << true << true << QByteArray("[mirel]\n");
    QTest::newRow("only the oldest") << false << false << true << QByteArray("[canopy]\n");
    // An existing own file is never replaced, even when both older ones exist.
    QTest::newRow("config present: nothing copied") << true << true << true << QByteArray("[own]\n");
}

void RcloneManagerTest::takesOverOlderConfig() {
    QFETCH(bool, hasConfig);
    QFETCH(bool, hasMirel);
    QFETCH(bool, hasCanopy);
    QFETCH(QByteArray, expected);
    const QString config = m_roaming + QStringLiteral("/com.halvora.skyferry/rclone.conf");
    const QString mirel = m_roaming + QStringLiteral("/com.mirel.canopy-app/rclone.conf");
    const QString canopy = m_roaming + QStringLiteral("/canopy-app/rclone.conf");
    if (hasConfig)
        writeFile(config, "[own]\n");
    if (hasMirel)
        writeFile(mirel, "[mirel]\n");
    if (hasCanopy)
        writeFile(canopy, "[canopy]\n");
    QFile::setPermissions(mirel, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QFile::setPermissions(canopy, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    auto manager = makeManager();
    QVERIFY(manager);
    QCOMPARE(readFile(config), expected);
    if (!hasConfig)
        QCOMPARE(modeOf(config), QFile::ReadOwner | QFile::WriteOwner);
    // The older files stay where they are.
    QCOMPARE(readFile(mirel), hasMirel ? QByteArray("[mirel]\n") : QByteArray());
    QCOMPARE(readFile(canopy), hasCanopy ? QByteArray("[canopy]\n") : QByteArray());
}

void RcloneManagerTest::failedTakeOverIsIgnored() {
    // The first older file found ends the search even when it cannot be copied.
    QVERIFY(QDir().mkpath(m_roaming + QStringLiteral("/com.mirel.canopy-app/rclone.conf")));
    writeFile(m_roaming + QStringLiteral("/canopy-app/rclone.conf"), "[canopy]\n");
    auto manager = makeManager();
    QVERIFY(manager);
    QVERIFY(!QFileInfo::exists(manager->configPath()));
}

void RcloneManagerTest::choosesEngine_data() {
    // Folders are below the test's folder unless "." or empty; the expected engine is below it too,
    // or empty for no engine at all.
    QTest::addColumn<bool>("shippedPresent");
    QTest::addColumn<QString>("resourceDir");
    QTest::addColumn<QString>("developmentEngine");
    QTest::addColumn<QString>("expected");
    const QString shipped = QStringLiteral("app/binaries/Halvora-Engine");
    // A shipped engine under the resource folder is used even when a development engine is set.
    QTest::newRow("shipped engine wins") << true << "app"
                                         << "dev/rclone" << shipped;
    QTest::newRow("no shipped engine: the development engine") << false << "app"
                                                               << "dev/rclone"
                                                               << "dev/rclone";
    QTest::newRow("unknown resource directory: the development engine") << false << ""
                                                                        << "dev/rclone"
                                                                        << "dev/rclone";
    QTest::newRow("relative resource directory: the development engine") << false << "."
                                                                         << "dev/rclone"
                                                                         << "dev/rclone";
    // With neither engine present the shipped path is still reported, though nothing exists there,
    // so obscure fails later.
    QTest::newRow("no engine anywhere: the shipped path, unchecked") << false << "app"
                                                                     << "" << shipped;
    // A development engine given as a bare name is never resolved against the current folder.
    QTest::newRow("relative development engine: passed over") << false << "app"
                                                              << "rclone" << shipped;
    // No absolute resource folder and no absolute development engine: the engine path is empty.
    QTest::newRow("nothing absolute: no engine") << false << ""
                                                 << "rclone"
                                                 << "";
}

void RcloneManagerTest::choosesEngine() {
    QFETCH(bool, shippedPresent);
    QFETCH(QString, resourceDir);
    QFETCH(QString, developmentEngine);
    QFETCH(QString, expected);
    // Empty, "." and the bare name stay as written so those rows remain relative; anything else
    // becomes absolute below the test folder.
    const auto below = [this](const QString& path) {
        return path.isEmpty() || path == QStringLiteral(".") || path == QStringLiteral("rclone")
                   ? path
                   : m_dir->filePath(path);
    };
    // Engines of another user's, in the folder Halvora was started from: each leaves a mark when run.
    const QString ran = m_dir->filePath(QStringLiteral("planted-engine-ran"));
    // One script at each relative name an engine lookup could reach from the current folder; cat
    // drains the secret so a run cannot stall on input.
    for (const char* planted : {"rclone", "binaries/Halvora-Engine", "src-canopy/binaries/Halvora-Engine",
                                "src-canopy/binaries/Halvora-Engine-x86_64-unknown-linux-gnu"})
        writeScript(m_dir->filePath(QStringLiteral("cwd/") + QLatin1String(planted)),
                    QStringLiteral("touch '%1'; cat >/dev/null; echo obscured\n").arg(ran).toUtf8());
    if (shippedPresent)
        writeScript(m_dir->filePath(QStringLiteral("app/binaries/Halvora-Engine")), "echo obscured\n");
    writeScript(m_dir->filePath(QStringLiteral("dev/rclone")), "echo obscured\n");
    const QString before = QDir::currentPath();
    // The current folder becomes the one holding those scripts, so any lookup relative to it would
    // find and run one.
    QVERIFY(QDir::setCurrent(m_dir->filePath(QStringLiteral("cwd"))));
    // Puts the old current folder back even when a QVERIFY ends the test early, so later tests are
    // not run from here.
    const auto restore = qScopeGuard([&before] { QDir::setCurrent(before); });

    EngineLocations where = locations(below(developmentEngine));
    where.resourceDir = below(resourceDir);
    const auto manager = RcloneManager::create(where, MountSettings{});
    QVERIFY2(manager, failureOf(manager));
    QCOMPARE((*manager)->enginePath(), expected.isEmpty() ? QString() : m_dir->filePath(expected));
    // The secret goes to no engine but the chosen one; without one, nothing runs.
    const auto obscured = (*manager)->obscure(QStringLiteral("the account's password"));
    // Obscure succeeds only when an engine was chosen and its file exists; in the
    // no-engine-anywhere row the shipped path is missing, so it fails.
    QCOMPARE(obscured.has_value(), !expected.isEmpty() && QFileInfo::exists(m_dir->filePath(expected)));
    QVERIFY2(!QFileInfo::exists(ran), "an engine below the current directory ran");
}

void RcloneManagerTest::failsWithoutRoamingDir() {
    EngineLocations where = locations();
    where.roamingDataDir.clear();
    const auto manager = RcloneManager::create(where, MountSettings{});
    QVERIFY(!manager);
    // An empty roaming folder path is refused before anything is made.
    QCOMPARE(manager.error(), QStringLiteral("Could not get config dir"));
}

void RcloneManagerTest::failsWhenConfigDirCannotBeMade_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("linkTo"); // empty: a plain file
    QTest::addColumn<QString>("error");
    QTest::newRow("roaming dir is a file")
        << QStringLiteral("roaming") << QString() << QStringLiteral("Not a directory (os error 20)");
    QTest::newRow("config dir is a file")
        << QStringLiteral("roaming/com.halvora.skyferry") << QString() << QStringLiteral("File exists (os error 17)");
    // A folder whose mode not even root may change (a process's folder of /proc): it cannot be
    // made private, so it is not taken for the tokens' folder.
    QTest::newRow("config dir cannot be closed to others")
        << QStringLiteral("roaming/com.halvora.skyferry") << QStringLiteral("/proc/self")
        << QStringLiteral("Could not close the folder %1 to other users: Operation not permitted (os error 1). Make it "
                          "yours (or remove it) and try again.");
}

void RcloneManagerTest::failsWhenConfigDirCannotBeMade() {
    QFETCH(QString, file);
    QFETCH(QString, linkTo);
    QFETCH(QString, error);
    if (linkTo.isEmpty()) {
        writeFile(m_dir->filePath(file), "not a folder\n");
    } else {
        // The parent must exist before the link can be made in it.
        QVERIFY(QDir().mkpath(QFileInfo(m_dir->filePath(file)).path()));
        QVERIFY(QFile::link(linkTo, m_dir->filePath(file)));
    }
    const auto manager = RcloneManager::create(locations(), MountSettings{});
    QVERIFY(!manager);
    // Only the message of the last row names the folder, filled with the path the link was made
    // at.
    QCOMPARE(manager.error(), error.contains(QStringLiteral("%1")) ? error.arg(m_dir->filePath(file)) : error);
}

void RcloneManagerTest::obscuredSecretIsRevealedByEngine_data() {
    QTest::addColumn<QString>("secret");
    QTest::newRow("plain") << QStringLiteral("hunter2");
    // Rows chosen so a secret that is trimmed, taken for an option, misencoded or split by a shell
    // would come back different.
    QTest::newRow("leading and trailing spaces") << QStringLiteral("  pass word  ");
    QTest::newRow("leading dash") << QStringLiteral("-p");
    QTest::newRow("looks like an option") << QStringLiteral("--help");
    QTest::newRow("non-ASCII") << QStringLiteral("pässwörd-€-日本-😀");
    QTest::newRow("quotes and shell characters") << QStringLiteral("a'b\"c $HOME `x` ;|&");
    QTest::newRow("tab inside") << QStringLiteral("a\tb");
}

void RcloneManagerTest::obscuredSecretIsRevealedByEngine() {
    QFETCH(QString, secret);
    auto manager = makeManager();
    QVERIFY(manager);
    const auto obscured = manager->obscure(secret);
    QVERIFY2(obscured, failureOf(obscured));
    QVERIFY(!obscured->isEmpty());
    QVERIFY(!obscured->contains(QLatin1Char('\n')));
    // The real engine's reveal turns the obscured text back; "--" keeps an obscured value that
    // starts with a dash from being read as an option.
    const auto revealed = halvora::platform::runHidden(
        kRealEngine, {QStringLiteral("reveal"), QStringLiteral("--"), *obscured}, std::nullopt);
    QVERIFY2(revealed, failureOf(revealed));
    QCOMPARE(revealed->exitCode, 0u);
    // reveal prints the secret followed by one line feed, so anything other than an exact round
    // trip fails here.
    QCOMPARE(QString::fromUtf8(revealed->standardOutput), secret + QLatin1Char('\n'));
}

void RcloneManagerTest::secretGoesToEngineOnStandardInput() {
    const QString engine = m_dir->filePath(QStringLiteral("fake-engine"));
    const QString args = m_dir->filePath(QStringLiteral("args"));
    const QString input = m_dir->filePath(QStringLiteral("input"));
    // The script writes its arguments one per line to args, its standard input to input, and
    // prints a padded answer.
    writeScript(
        engine,
        QStringLiteral("printf '%s\\n' \"$@\" > '%1'; cat > '%2'; echo '  obscured  '\n").arg(args, input).toUtf8());
    auto manager = makeManager(engine);
    QVERIFY(manager);
    const auto obscured = manager->obscure(QStringLiteral(" -sécret "));
    QVERIFY2(obscured, failureOf(obscured));
    // The engine's answer is trimmed of surrounding spaces and line break.
    QCOMPARE(*obscured, QStringLiteral("obscured"));
    // The arguments are only obscure and "-", so the secret is read from standard input and never
    // appears on the command line.
    QCOMPARE(readFile(args), QByteArray("obscure\n-\n"));
    // The secret reaches the engine unchanged, spaces and leading dash included, followed by a
    // single line feed.
    QCOMPARE(readFile(input), QStringLiteral(" -sécret \n").toUtf8());
}

void RcloneManagerTest::secretWithLineBreakIsRefusedBeforeEngineRuns_data() {
    QTest::addColumn<QString>("secret");
    QTest::newRow("line feed") << QStringLiteral("first\nsecond");
    // A lone carriage return is refused as well as a line feed, including one at the very end.
    QTest::newRow("carriage return") << QStringLiteral("first\rsecond");
    QTest::newRow("trailing CRLF") << QStringLiteral("secret\r\n");
}

void RcloneManagerTest::secretWithLineBreakIsRefusedBeforeEngineRuns() {
    QFETCH(QString, secret);
    const QString engine = m_dir->filePath(QStringLiteral("fake-engine"));
    const QString ran = m_dir->filePath(QStringLiteral("ran"));
    writeScript(engine, QStringLiteral("touch '%1'; echo obscured\n").arg(ran).toUtf8());
    auto manager = makeManager(engine);
    QVERIFY(manager);
    const auto obscured = manager->obscure(secret);
    QVERIFY(!obscured);
    QCOMPARE(obscured.error(), QStringLiteral("The password cannot contain a line break"));
    // The script never ran, so the refusal comes before any engine is started.
    QVERIFY(!QFileInfo::exists(ran));
}

void RcloneManagerTest::obscureWithMissingEngine() {
    auto manager = makeManager(m_dir->filePath(QStringLiteral("nowhere/Halvora-Engine")));
    QVERIFY(manager);
    const auto obscured = manager->obscure(QStringLiteral("secret"));
    QVERIFY(!obscured);
    // The system's error for a missing program is carried into the message.
    QCOMPARE(obscured.error(),
             QStringLiteral("Failed to execute rclone obscure: No such file or directory (os error 2)"));
}

void RcloneManagerTest::obscureReportsEngineErrorUntrimmed() {
    const QString engine = m_dir->filePath(QStringLiteral("fake-engine"));
    // Prints to standard output, then a bad byte to standard error, and exits with 1.
    writeScript(engine, "echo partial; printf ' bad \\377 input\\n' >&2; exit 1\n");
    auto manager = makeManager(engine);
    QVERIFY(manager);
    const auto obscured = manager->obscure(QStringLiteral("secret"));
    QVERIFY(!obscured);
    // The message is built from standard error alone, with its spaces and final line feed kept and
    // the invalid byte shown as U+FFFD.
    QCOMPARE(obscured.error(), QStringLiteral("Failed to obscure password:  bad \uFFFD input\n"));
}

void RcloneManagerTest::deleteRemovesExactlyOneSection() {
    auto manager = makeManager();
    QVERIFY(manager);
    for (const char* name : {"first", "middle", "last"}) {
        // Each description holds the text [middle], so a removal that matched header text anywhere
        // on a line would change the wrong sections.
        const QString section = QStringLiteral("[%1]\ntype = local\ndescription = %1 [middle]\n").arg(name);
        const auto written = manager->writeRemoteSection(QString::fromLatin1(name), section);
        QVERIFY2(written, failureOf(written));
    }
    const auto before = parseSections(readFile(manager->configPath()));
    QCOMPARE(before.size(), 3);

    const auto deleted = manager->deleteRemote(QStringLiteral("middle"));
    QVERIFY2(deleted, failureOf(deleted));
    auto expected = before;
    expected.remove(QStringLiteral("middle"));
    // The file after removal must parse to the earlier sections minus middle, with the others'
    // lines untouched.
    QCOMPARE(parseSections(readFile(manager->configPath())), expected);
}

void RcloneManagerTest::deleteOfUnknownNameSucceeds() {
    auto manager = makeManager();
    QVERIFY(manager);
    const auto written = manager->writeRemoteSection(QStringLiteral("kept"), QStringLiteral("[kept]\ntype = local\n"));
    QVERIFY2(written, failureOf(written));
    const auto before = parseSections(readFile(manager->configPath()));

    // A name that reads as an engine option has no section either, and must not change the engine's run.
    for (const QString& name : {QStringLiteral("never-written"), QStringLiteral("--config=/dev/null")}) {
        const auto deleted = manager->deleteRemote(name);
        QVERIFY2(deleted, failureOf(deleted));
        QCOMPARE(parseSections(readFile(manager->configPath())), before);
    }
}

void RcloneManagerTest::deleteWithMissingEngineRemovesSectionItself() {
    auto manager = makeManager(m_dir->filePath(QStringLiteral("nowhere/Halvora-Engine")));
    QVERIFY(manager);
    for (const char* name : {"any", "kept"}) {
        const auto written =
            manager->writeRemoteSection(QString::fromLatin1(name), QStringLiteral("[%1]\ntype = local\n").arg(name));
        QVERIFY2(written, failureOf(written));
    }
    const auto deleted = manager->deleteRemote(QStringLiteral("any"));
    // With no engine to run, the manager removes the section itself and keeps the other byte for
    // byte.
    QVERIFY2(deleted, failureOf(deleted));
    QCOMPARE(readFile(manager->configPath()), QByteArray("[kept]\ntype = local\n"));

    // A file that cannot be rewritten either: both failures are told.
    writeFile(manager->configPath(), "[any]\ntype = local\ndescription = \xff\n");
    const auto refused = manager->deleteRemote(QStringLiteral("any"));
    QVERIFY(!refused);
    // The message joins the engine's failure with the reason the file was left as it was, and
    // names the file with native separators.
    QCOMPARE(refused.error(), QStringLiteral("The engine could not remove it (No such file or directory (os error 2)). "
                                             "The configuration file %1 is not valid UTF-8 text; it was left unchanged")
                                  .arg(QDir::toNativeSeparators(manager->configPath())));
}

void RcloneManagerTest::engineThatNeverAnswersIsEnded_data() {
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("failure");
    QTest::newRow("obscure") << "obscure"
                             << "Failed to execute rclone obscure: The engine did not answer within 1 second";
    // What the engine did not remove in time is removed without it.
    QTest::newRow("config delete") << "delete"
                                   << "";
}

void RcloneManagerTest::engineThatNeverAnswersIsEnded() {
    QFETCH(QString, run);
    QFETCH(QString, failure);
    const QString engine = m_dir->filePath(QStringLiteral("hung-engine"));
    const QString pidFile = m_dir->filePath(QStringLiteral("engine.pid"));
    // The script records its process id in pidFile and never ends, so the manager's time limit is
    // what stops it.
    writeScript(engine, halvora::test::neverEndingEngine(pidFile));
    auto manager = makeManager(engine, std::chrono::seconds(1));
    QVERIFY(manager);

    std::expected<void, QString> result;
    if (run == QStringLiteral("obscure")) {
        if (auto obscured = manager->obscure(QStringLiteral("secret")); !obscured)
            result = std::unexpected(obscured.error());
    } else {
        // A section is written first so the hung engine has something to remove.
        QVERIFY(manager->writeRemoteSection(QStringLiteral("gdrive-1"), QStringLiteral("[gdrive-1]\ntype = drive\n")));
        result = manager->deleteRemote(QStringLiteral("gdrive-1"));
    }
    // Checked before killStandIn so the result reflects the manager's ending of the engine; the
    // kill then makes sure no process outlives a failed test.
    const bool ended = halvora::test::processEnded(halvora::test::standInPid(pidFile));
    halvora::test::killStandIn(pidFile);
    if (failure.isEmpty()) {
        QVERIFY2(result, failureOf(result));
        // The only section was removed without the engine, leaving an empty file.
        QCOMPARE(readFile(manager->configPath()), QByteArray());
    } else {
        QVERIFY(!result);
        QCOMPARE(result.error(), failure);
    }
    QVERIFY2(ended, "the engine outlived its run");

    // The configuration's lock was let go: the next rewrite is not held up by the ended run.
    QVERIFY(manager->writeRemoteSection(QStringLiteral("gdrive-1"), QStringLiteral("[gdrive-1]\ntype = drive\n")));
}

HALVORA_TEST_MAIN(RcloneManagerTest)
#include "test_rclone_manager.moc"
