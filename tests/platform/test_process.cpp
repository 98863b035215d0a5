/*
 * Checks how runHidden runs a child program: arguments arrive as separate items, output and error
 * streams are read together, input is fed while output is read, exit codes and start failures are
 * reported, and a time limit ends the child. Each `_data` slot fills the rows that QTest runs
 * through the slot of the same name without the suffix. A failed run is printed through failureOf
 * in QVERIFY2. The result is a std::expected: its value holds the exit code and both streams, and
 * its error holds a kind and a text.
 */
#include <optional>
#include <thread>

#include <QFile>

#include "StandInEngine.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestResults.h"
#include "platform/Process.h"

using namespace std::chrono_literals;

// Lets a QTest data column hold std::optional<QByteArray>, so time-limit rows can pass either no
// input or a large one.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

using halvora::platform::runHidden;
using halvora::test::failureOf;

class ProcessTest : public QObject {
    Q_OBJECT

private slots:
    void argumentsArriveAsSeparateItems();
    void bothStreamsAreDrainedTogether_data();
    void bothStreamsAreDrainedTogether();
    void inputReachesStandardInput();
    void standardInputIsEmptyWithoutInput();
    void inputIsNotBlockedByAChildThatIgnoresIt();
    void runsOnWorkerThreadsAtOnce();
    void exitCodeIsPassedThrough_data();
    void exitCodeIsPassedThrough();
    void programThatCannotStartGivesSystemErrorText_data();
    void programThatCannotStartGivesSystemErrorText();
    void childThatNeverEndsIsEndedAtTheTimeLimit_data();
    void childThatNeverEndsIsEndedAtTheTimeLimit();
    void noAnswerTextFollowsTheLimit_data();
    void noAnswerTextFollowsTheLimit();
};

void ProcessTest::argumentsArriveAsSeparateItems() {
    // Each item is one a shell or a splitter would change: a space, quotes, metacharacters, an
    // empty string, an option-like word and non-ASCII text.
    const QStringList arguments{QStringLiteral("two words"), QStringLiteral("\"quoted\""), QStringLiteral("$HOME;ls"),
                                QStringLiteral(""),          QStringLiteral("-n"),         QStringLiteral("ünï")};
    // printf reuses its format for every remaining argument, so each item lands on its own
    // bracketed line and an empty one still shows as "[]".
    const auto run = runHidden(QStringLiteral("printf"), QStringList{QStringLiteral("[%s]\\n")} + arguments);
    QVERIFY2(run, failureOf(run));
    QCOMPARE(run->exitCode, 0u);
    // The last line matches only if the non-ASCII argument reaches printf in the encoding that
    // fromUtf8 decodes.
    QCOMPARE(QString::fromUtf8(run->standardOutput),
             QStringLiteral("[two words]\n[\"quoted\"]\n[$HOME;ls]\n[]\n[-n]\n[ünï]\n"));
}

void ProcessTest::bothStreamsAreDrainedTogether_data() {
    QTest::addColumn<QString>("script");
    // A reader that waited for one stream to end before reading the other would leave the child
    // blocked on the full pipe of the other, whichever comes first.
    QTest::newRow("error stream first") << QStringLiteral("yes err | head -c 6000000 >&2; yes out | head -c 6000000");
    QTest::newRow("output stream first") << QStringLiteral("yes out | head -c 6000000; yes err | head -c 6000000 >&2");
    // The background writer and the foreground one run concurrently, and wait keeps the shell
    // alive until both have finished.
    QTest::newRow("both at once") << QStringLiteral("yes out | head -c 6000000 & yes err | head -c 6000000 >&2; wait");
}

void ProcessTest::bothStreamsAreDrainedTogether() {
    QFETCH(QString, script);
    const auto run = runHidden(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    QVERIFY2(run, failureOf(run));
    QCOMPARE(run->exitCode, 0u);
    // `yes` writes 4-byte lines and 6,000,000 divides by 4, so an exact size means no byte was
    // lost or repeated.
    QCOMPARE(run->standardOutput.size(), 6000000);
    QCOMPARE(run->standardError.size(), 6000000);
    // The prefixes show the two streams were not swapped.
    QVERIFY(run->standardOutput.startsWith("out\nout\n"));
    QVERIFY(run->standardError.startsWith("err\nerr\n"));
}

void ProcessTest::inputReachesStandardInput() {
    // Megabytes in and out at once: writing all input before reading any output would deadlock.
    QByteArray input;
    // The total is 2,288,890 digits for 0..399,999 plus two bytes per record, 3,088,890 bytes, and
    // each NUL checks that binary data passes through unchanged.
    for (int i = 0; i < 400000; ++i)
        input += QByteArray::number(i) + '\0' + '\n';
    const auto run = runHidden(QStringLiteral("cat"), {}, input);
    QVERIFY2(run, failureOf(run));
    QCOMPARE(run->exitCode, 0u);
    // The sizes are compared first so that a mismatch reports the two lengths rather than a huge
    // byte dump.
    QCOMPARE(run->standardOutput.size(), input.size());
    QVERIFY(run->standardOutput == input);
}

void ProcessTest::standardInputIsEmptyWithoutInput() {
    // cat ends only at the end of its input: an open pipe would keep it waiting forever.
    const auto cat = runHidden(QStringLiteral("cat"), {});
    QVERIFY2(cat, failureOf(cat));
    QCOMPARE(cat->exitCode, 0u);
    QCOMPARE(cat->standardOutput, QByteArray());

    // An input that is given but empty behaves the same way, and wc counts 0 bytes; trimmed drops
    // the newline and any padding around the count.
    const auto empty = runHidden(QStringLiteral("wc"), {QStringLiteral("-c")}, QByteArray());
    QVERIFY2(empty, failureOf(empty));
    QCOMPARE(empty->standardOutput.trimmed(), QByteArray("0"));
}

void ProcessTest::inputIsNotBlockedByAChildThatIgnoresIt() {
    // The child exits without reading; writing the rest of the input must neither block nor kill us.
    const auto run = runHidden(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 4")},
                               QByteArray(8 * 1024 * 1024, 'x'));
    QVERIFY2(run, failureOf(run));
    // Getting exit code 4 back shows the run ended normally although the input was never read.
    QCOMPARE(run->exitCode, 4u);
}

void ProcessTest::runsOnWorkerThreadsAtOnce() {
    // Commands call this from threads of their own that run no event loop; two children that can
    // only finish together (each waits for the other's mark) show the calls do not serialise.
    const QString root = halvora::test::testRoot();
    // Each child creates its own mark, then polls every 10 ms until the other's mark exists, and
    // prints "done" only after that.
    const auto script = [&](const QString& mine, const QString& theirs) {
        return QStringLiteral("touch '%1'; while [ ! -e '%2' ]; do sleep 0.01; done; echo done").arg(mine, theirs);
    };
    // Bounded: if the calls did serialise, the first child would wait for ever.
    std::expected<halvora::platform::ProcessOutput, halvora::platform::ProcessError> first, second;
    std::thread a([&] {
        first = runHidden(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script(root + "/a", root + "/b")},
                          std::nullopt, 60s);
    });
    std::thread b([&] {
        second = runHidden(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script(root + "/b", root + "/a")},
                           std::nullopt, 60s);
    });
    // Both joins come before any check, because a QVERIFY returning early would leave a running
    // std::thread to be destroyed.
    a.join();
    b.join();
    QVERIFY2(first, failureOf(first));
    QVERIFY2(second, failureOf(second));
    QCOMPARE(first->standardOutput, QByteArray("done\n"));
    QCOMPARE(second->standardOutput, QByteArray("done\n"));
}

void ProcessTest::exitCodeIsPassedThrough_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<quint32>("exitCode");
    QTest::newRow("success") << QStringLiteral("exit 0") << 0u;
    QTest::newRow("failure") << QStringLiteral("echo bad >&2; exit 3") << 3u;
    // 255 is the largest exit status a process can have.
    QTest::newRow("highest") << QStringLiteral("exit 255") << 255u;
    // The shell kills itself with SIGTERM (15), and the expected 143 is 128 + 15: a signal death
    // is passed on as that code, not as an error.
    QTest::newRow("killed by SIGTERM") << QStringLiteral("kill -TERM $$") << 143u;
}

void ProcessTest::exitCodeIsPassedThrough() {
    QFETCH(QString, script);
    QFETCH(quint32, exitCode);
    const auto run = runHidden(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    QVERIFY2(run, failureOf(run));
    QCOMPARE(run->exitCode, exitCode);
}

void ProcessTest::programThatCannotStartGivesSystemErrorText_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("error");
    const QString root = halvora::test::testRoot();
    const QString noExecBit = root + QStringLiteral("/plain-file");
    // The file is a valid script, but its permissions are read and write only, so only the missing
    // execute bit stops it.
    halvora::test::writeFile(noExecBit, "#!/bin/sh\nexit 0\n");
    QFile::setPermissions(noExecBit, QFile::ReadOwner | QFile::WriteOwner);

    // Each text is the system's error message followed by its errno in brackets: 2 for a missing
    // file, 13 for denied access.
    const QString missing = QStringLiteral("No such file or directory (os error 2)");
    const QString denied = QStringLiteral("Permission denied (os error 13)");
    QTest::newRow("missing path") << root + QStringLiteral("/no/such/engine") << missing;
    QTest::newRow("missing name on the search path") << QStringLiteral("halvora-no-such-program") << missing;
    // An empty program name is reported as not found, the same as a name missing from the search
    // path.
    QTest::newRow("empty program") << QString() << missing;
    // Trying to execute a directory gives the denied error, not the missing one.
    QTest::newRow("a directory") << root << denied;
    QTest::newRow("a file without execute permission") << noExecBit << denied;
}

void ProcessTest::programThatCannotStartGivesSystemErrorText() {
    QFETCH(QString, program);
    QFETCH(QString, error);
    const auto run = runHidden(program, {QStringLiteral("--version")});
    QVERIFY(!run);
    // NotStarted separates these cases from TimedOut, which has a text of its own.
    QCOMPARE(run.error().kind, halvora::platform::ProcessError::Kind::NotStarted);
    QCOMPARE(run.error().text, error);
}

void ProcessTest::childThatNeverEndsIsEndedAtTheTimeLimit_data() {
    QTest::addColumn<QByteArray>("behaviour"); // shell text run after the child wrote its id
    QTest::addColumn<std::optional<QByteArray>>("input");
    QTest::newRow("sleeps") << QByteArray("exec sleep 600") << std::optional<QByteArray>();
    QTest::newRow("ignores SIGTERM") << QByteArray("trap '' TERM; exec sleep 600") << std::optional<QByteArray>();
    // After closing both streams the child lives on, so end-of-file on its output must not be
    // taken as the end of the run.
    QTest::newRow("closes its output and lives on")
        << QByteArray("exec >&- 2>&-; exec sleep 600") << std::optional<QByteArray>();
    // The child never reads, so the limit must also end a run that is still writing its 8 MiB
    // input.
    QTest::newRow("never reads a large input")
        << QByteArray("exec sleep 600") << std::optional<QByteArray>(QByteArray(8 * 1024 * 1024, 'x'));
    // Output never stops arriving here, so the limit has to apply even while reads keep
    // succeeding.
    QTest::newRow("fills its output stream") << QByteArray("while :; do echo out; done") << std::optional<QByteArray>();
}

void ProcessTest::childThatNeverEndsIsEndedAtTheTimeLimit() {
    QFETCH(QByteArray, behaviour);
    QFETCH(std::optional<QByteArray>, input);
    // The shell writes $$ here, and each `exec` keeps that process id, so the recorded id belongs
    // to the process that must end.
    const QString pidFile = halvora::test::testRoot() + QStringLiteral("/child.pid");
    // Any file left from an earlier row is removed, so the id read afterwards is this run's.
    QFile::remove(pidFile);
    const auto run = runHidden(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; ").arg(pidFile) + QString::fromUtf8(behaviour)}, input,
        1s, QStringLiteral("The engine"));
    const qint64 pid = halvora::test::standInPid(pidFile);
    // Whether the child ended is read before killStandIn, so only runHidden's own ending counts;
    // the checks follow the kill so a failure never leaves a 600-second sleep running.
    const bool ended = halvora::test::processEnded(pid);
    halvora::test::killStandIn(pidFile);
    QVERIFY(!run);
    QCOMPARE(run.error().kind, halvora::platform::ProcessError::Kind::TimedOut);
    QCOMPARE(run.error().text, QStringLiteral("The engine did not answer within 1 second"));
    // If no id was read back, this fails with a message saying the child never started.
    QVERIFY2(pid > 0, "the child never ran");
    QVERIFY2(ended, "the child outlived its run");
}

void ProcessTest::noAnswerTextFollowsTheLimit_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // 60000 ms gives whole seconds in the plural, 1000 gives the singular, and fractions give
    // decimals such as 1.5 and 0.25.
    QTest::newRow("the product's limit") << qint64(60000) << "The engine did not answer within 60 seconds";
    QTest::newRow("one second") << qint64(1000) << "The engine did not answer within 1 second";
    QTest::newRow("a part of a second") << qint64(1500) << "The engine did not answer within 1.5 seconds";
    QTest::newRow("under a second") << qint64(250) << "The engine did not answer within 0.25 seconds";
}

void ProcessTest::noAnswerTextFollowsTheLimit() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    // This text is the same one a TimedOut error carries.
    QCOMPARE(halvora::platform::noAnswerText(QStringLiteral("The engine"), std::chrono::milliseconds(ms)), text);
}

// The test class is declared in this .cpp, so its moc output is included after it.
HALVORA_TEST_MAIN(ProcessTest)
#include "test_process.moc"
