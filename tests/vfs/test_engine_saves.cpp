// Writing a section while the engine saves the same file on its own: a running mount saves the
// configuration when it refreshes a token, by renames and without our lock. No account's section
// may get lost at any point where the two meet.

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "StandInEngineSaver.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestResults.h"
#include "vfs/rclone/EngineConfig.h"

using halvora::platform::RewriteStep;
using halvora::vfs::rclone::EngineConfig;
using halvora::test::failureOf;
using halvora::test::readFile;
using halvora::test::StandInEngineSaver;
using halvora::test::writeFile;

namespace {

const QByteArray kOurs = "[ours]\ntype = drive\ntoken = new\n";
// What the file holds before: two accounts, one of which the engine is refreshing.
const QByteArray kBefore = "[refreshing]\ntype = drive\ntoken = old\n\n[other]\ntype = dropbox\ntoken = x\n";
// What the engine saves: the same with the refreshed token.
const QByteArray kEngineSaved = "[refreshing]\ntype = drive\ntoken = refreshed\n\n[other]\ntype = dropbox\ntoken = x\n";

} // namespace

class EngineSavesTest : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>(halvora::test::testRoot() + QStringLiteral("/case-XXXXXX"));
        QVERIFY(m_dir->isValid());
        m_path = m_dir->filePath(QStringLiteral("rclone.conf"));
        writeFile(m_path, kBefore);
        m_steps.clear();
    }

    void noOtherWriter() {
        QVERIFY(write([](RewriteStep) {}));
        QCOMPARE(readFile(m_path), kBefore + kOurs);
        QCOMPARE(m_steps, QList<RewriteStep>({RewriteStep::Read, RewriteStep::BeforeCommit, RewriteStep::AfterCommit}));
    }

    void saveUnderWayIsWaitedFor() {
        StandInEngineSaver engine(m_path);
        engine.beginSave(kEngineSaved);
        QVERIFY(!QFileInfo::exists(m_path));
        const auto written = write([&](RewriteStep step) {
            if (step == RewriteStep::WaitingForSave && engine.saves() == 0)
                engine.finishSave();
        });
        QVERIFY2(written, failureOf(written));
        QCOMPARE(readFile(m_path), kEngineSaved + kOurs);
        QVERIFY(!QFileInfo::exists(engine.backupPath()));
    }

    void saveThatNeverEndsLeavesBackupAsContent() {
        // The engine died between its renames: what it moved aside is the last content there is.
        StandInEngineSaver engine(m_path);
        engine.beginSave(kEngineSaved);
        const auto written = write([](RewriteStep) {}, std::chrono::milliseconds(50));
        QVERIFY2(written, failureOf(written));
        QCOMPARE(readFile(m_path), kBefore + kOurs);
        QVERIFY(m_steps.contains(RewriteStep::WaitingForSave));
    }

    void saveAfterReadIsReadAgain() {
        StandInEngineSaver engine(m_path);
        const auto written = write([&](RewriteStep step) {
            if (step == RewriteStep::BeforeCommit && engine.saves() == 0)
                engine.save(kEngineSaved);
        });
        QVERIFY2(written, failureOf(written));
        QCOMPARE(readFile(m_path), kEngineSaved + kOurs);
        QCOMPARE(m_steps.count(RewriteStep::Read), 2);
    }

    void saveHalfDoneAtCommitIsReadAgain() {
        StandInEngineSaver engine(m_path);
        const auto written = write([&](RewriteStep step) {
            if (step == RewriteStep::BeforeCommit && engine.saves() == 0 && !QFileInfo::exists(engine.backupPath()))
                engine.beginSave(kEngineSaved);
            else if (step == RewriteStep::WaitingForSave && engine.saves() == 0)
                engine.finishSave();
        });
        QVERIFY2(written, failureOf(written));
        QCOMPARE(readFile(m_path), kEngineSaved + kOurs);
    }

    void saveFromMemoryAfterCommitIsWrittenOver() {
        // The engine writes what it read before our rewrite, without our section.
        StandInEngineSaver engine(m_path);
        const auto written = write([&](RewriteStep step) {
            if (step == RewriteStep::AfterCommit && engine.saves() == 0)
                engine.save(kEngineSaved);
        });
        QVERIFY2(written, failureOf(written));
        QCOMPARE(readFile(m_path), kEngineSaved + kOurs);
        QCOMPARE(m_steps.count(RewriteStep::AfterCommit), 2);
    }

    void fileThatKeepsChangingIsLeftAlone() {
        StandInEngineSaver engine(m_path);
        int saves = 0;
        const auto written = write([&](RewriteStep step) {
            if (step == RewriteStep::BeforeCommit)
                engine.save(kEngineSaved + "# save " + QByteArray::number(++saves) + "\n");
        });
        QVERIFY(!written);
        QCOMPARE(written.error(),
                 QStringLiteral("The configuration file %1 kept being changed by another program while it was written. "
                                "Please try again in a moment.")
                     .arg(m_path));
        // The engine's last save is what stays; nothing of the file is lost.
        QCOMPARE(readFile(m_path), kEngineSaved + "# save " + QByteArray::number(saves) + "\n");
        QCOMPARE(saves, 5);
    }

private:
    std::expected<void, QString> write(const std::function<void(RewriteStep)>& engine,
                                       std::chrono::milliseconds saveWait = std::chrono::seconds(10)) {
        halvora::platform::LockedFile file = EngineConfig(m_path).lockedFile();
        file.saveWait = saveWait;
        file.onStep = [&](RewriteStep step) {
            m_steps << step;
            engine(step);
        };
        return EngineConfig(m_path).writeRemoteSection(QStringLiteral("ours"), QString::fromUtf8(kOurs), file);
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    QList<RewriteStep> m_steps;
};

HALVORA_TEST_MAIN(EngineSavesTest)
#include "test_engine_saves.moc"
