// Reading the engine's cache records of files still to be uploaded.

#include <atomic>
#include <functional>
#include <thread>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "vfs/rclone/PendingCount.h"
#include "vfs/rclone/PendingUploads.h"

using namespace halvora::vfs::rclone;
using halvora::test::writeFile;

namespace {

// Builds a record as JSON text with a fixed Size of 6, so every summary in these tests totals 6
// bytes per pending record; only the Dirty flag varies between calls.
QByteArray cacheRecord(bool dirty) {
    return "{\n\t\"ModTime\": \"2026-12-15T03:27:30.666539563Z\",\n\t\"Size\": 6,\n\t\"Fingerprint\": "
           "\"\",\n\t\"Dirty\": " +
           QByteArray(dirty ? "true" : "false") + "\n}\n";
}

// The engine rewrites a record in place: same file, new content.
void rewriteInPlace(const QString& path, const QByteArray& content) {
    // Opening ReadWrite without Truncate and then resizing keeps the existing file rather than
    // making a new one, which is the case the kept count must notice as a change to a known
    // record.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(0));
    // A short write fails the test here, so a half-written record is never what the counter is
    // asked about.
    QCOMPARE(file.write(content), content.size());
}

// A counter over a cache whose record reads are counted.
struct CountedCache {
    // Declared before counter so that dir.path() is valid when counter is built; members are
    // initialised in declaration order.
    QTemporaryDir dir;
    // Also declared before counter, because the reader lambda may increment it as soon as the
    // counter reads anything.
    std::atomic<int> reads = 0;
    // Every record the counter reads passes through this reader, so reads counts exactly how many
    // records a summary had to open while readRecord still decides the answer.
    PendingCounter counter{dir.path(), [this](const QString& path) {
                               ++reads;
                               return readRecord(path);
                           }};

    // Records live under vfsMeta/remote; the tests below also put files outside that tree to show
    // they are ignored.
    QString record(const QString& name) const { return dir.filePath("vfsMeta/remote/" + name); }
};

} // namespace

class TestPendingUploads : public QObject {
    Q_OBJECT

private slots:
    // The nested .hidden record checks that dot files and folders several levels down are found;
    // the file under vfs/ checks that only the vfsMeta tree is read.
    void findsDirtyRecordsAtAnyDepth() {
        QTemporaryDir cache;
        writeFile(cache.filePath("vfsMeta/remote/top.txt"), cacheRecord(true));
        writeFile(cache.filePath("vfsMeta/remote/deep/er/.hidden"), cacheRecord(true));
        writeFile(cache.filePath("vfsMeta/remote/deep/sent.txt"), cacheRecord(false));
        // The cached data itself is no record, whatever it holds.
        writeFile(cache.filePath("vfs/remote/top.txt"), cacheRecord(true));
        QStringList pending = pendingUploads(cache.path());
        // pendingUploads gives no promised order, so both sides are compared sorted.
        pending.sort();
        QCOMPARE(pending, QStringList({cache.filePath("vfsMeta/remote/deep/er/.hidden"),
                                       cache.filePath("vfsMeta/remote/top.txt")}));
    }

    // A cache folder that does not exist gives an empty list rather than a failure.
    void nothingPendingWithoutCache() { QVERIFY(pendingUploads("/nonexistent/cache").isEmpty()); }

    void readsRecord_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("pending");
        QTest::newRow("dirty") << cacheRecord(true) << true;
        QTest::newRow("uploaded") << cacheRecord(false) << false;
        // Valid text without a Dirty field counts as already uploaded.
        QTest::newRow("no flag") << QByteArray("{}") << false;
        // Never becomes a record: given up on after a few tries, and taken for a file not yet sent.
        QTest::newRow("garbage") << QByteArray("{\"Dirty\": tr") << true;
        // An empty file is treated like unreadable text: pending.
        QTest::newRow("empty") << QByteArray() << true;
    }
    void readsRecord() {
        QFETCH(QByteArray, content);
        QFETCH(bool, pending);
        QTemporaryDir cache;
        // isPendingUpload reads the one path it is given, so the record need not sit under
        // vfsMeta.
        writeFile(cache.filePath("r"), content);
        QCOMPARE(isPendingUpload(cache.filePath("r")), pending);
    }

    void sumsWhatWaits() {
        QTemporaryDir cache;
        writeFile(cache.filePath("vfsMeta/remote/a.txt"), cacheRecord(true));
        writeFile(cache.filePath("vfsMeta/remote/b/c.txt"), cacheRecord(true));
        writeFile(cache.filePath("vfsMeta/remote/sent.txt"), cacheRecord(false));
        // A record cut off mid-write: it counts as pending but adds no bytes, so files is 3 (a,
        // b/c, torn) and bytes is 6 + 6 + 0 = 12, with sent.txt left out.
        writeFile(cache.filePath("vfsMeta/remote/torn.txt"), "{\"Size\": 9, \"Dir");
        const PendingSummary summary = pendingSummary(cache.path());
        QCOMPARE(summary.files, 3);
        QCOMPARE(summary.bytes, qint64(12));
    }

    // Unlike an empty record, a missing one is not pending.
    void goneRecordIsNotPending() { QVERIFY(!isPendingUpload("/nonexistent/record")); }

    // After one reading of the whole cache, each change costs the reading of the records it touched.
    void keptCountReadsOnlyWhatChanged() {
        CountedCache cache;
        for (int i = 0; i < 40; ++i)
            writeFile(cache.record(QStringLiteral("old/%1.txt").arg(i)), cacheRecord(false));
        writeFile(cache.record("a.txt"), cacheRecord(true));
        writeFile(cache.record("deep/b.txt"), cacheRecord(true));
        QCOMPARE(cache.counter.summary().files, 2);
        // The first summary reads every record once: 40 old ones plus a.txt and deep/b.txt, 42
        // reads.
        QCOMPARE(cache.reads.load(), 42);

        // files and reads are what the summary right after change must report; files carry over
        // from step to step, so the list is one running history.
        struct Step {
            const char* what;
            std::function<void()> change;
            int files;
            int reads;
        };
        // A folder inside the temporary folder but outside vfsMeta, so moving a record folder
        // there takes its records out of the count without deleting them.
        const QString outside = cache.dir.filePath("outside");
        // Traced: 2 to start; a sent gives 1; old/3 dirty gives 2; c gives 3, removed back to 2; d
        // and e give 4; f gives 5; moving new away gives 2; moving it back as back gives 5 with 3
        // reads (d, e, f); f sent gives 4; removing back gives 2. Removals and moves out cost no
        // reads.
        const std::vector<Step> steps{
            {"nothing changed", [] {}, 2, 0},
            {"a record rewritten in place as sent", [&] { rewriteInPlace(cache.record("a.txt"), cacheRecord(false)); },
             1, 1},
            {"a record rewritten in place as not sent",
             [&] { rewriteInPlace(cache.record("old/3.txt"), cacheRecord(true)); }, 2, 1},
            {"a new record", [&] { writeFile(cache.record("c.txt"), cacheRecord(true)); }, 3, 1},
            {"a record removed", [&] { QVERIFY(QFile::remove(cache.record("c.txt"))); }, 2, 0},
            {"new folders with records",
             [&] {
                 writeFile(cache.record("new/er/d.txt"), cacheRecord(true));
                 writeFile(cache.record("new/e.txt"), cacheRecord(true));
             },
             4, 2},
            {"a record written in a folder made after the count",
             [&] { writeFile(cache.record("new/er/f.txt"), cacheRecord(true)); }, 5, 1},
            {"a folder moved away", [&] { QVERIFY(QDir().rename(cache.record("new"), outside)); }, 2, 0},
            {"a folder moved back", [&] { QVERIFY(QDir().rename(outside, cache.record("back"))); }, 5, 3},
            {"a record in the folder moved back",
             [&] { rewriteInPlace(cache.record("back/er/f.txt"), cacheRecord(false)); }, 4, 1},
            {"a folder removed", [&] { QVERIFY(QDir(cache.record("back")).removeRecursively()); }, 2, 0},
        };
        for (const Step& step : steps) {
            step.change();
            // Reset after the change so reads counts only what this one summary opened.
            cache.reads = 0;
            const PendingSummary summary = cache.counter.summary();
            QVERIFY2(summary.files == step.files, step.what);
            // Each pending record holds Size 6, so bytes must follow files exactly.
            QCOMPARE(summary.bytes, qint64(6 * step.files));
            QVERIFY2(cache.reads.load() == step.reads, step.what);
        }
    }

    void keptCountStartsWithTheCacheFolder() {
        CountedCache cache;
        // The counter is made before vfsMeta exists and must still pick up the tree once it
        // appears.
        QCOMPARE(cache.counter.summary().files, 0);
        // The engine makes its folders at the first mount.
        writeFile(cache.record("a.txt"), cacheRecord(true));
        QCOMPARE(cache.counter.summary().files, 1);
        writeFile(cache.record("b.txt"), cacheRecord(true));
        QCOMPARE(cache.counter.summary().files, 2);
        // A logout takes the whole cache away.
        QVERIFY(QDir(cache.dir.filePath("vfsMeta")).removeRecursively());
        // Removing vfsMeta drops the count to zero; the next record shows the counter follows the
        // folder made again.
        QCOMPARE(cache.counter.summary().files, 0);
        writeFile(cache.record("c.txt"), cacheRecord(true));
        QCOMPARE(cache.counter.summary().files, 1);
    }

    // More changes than the system queues: the count is read whole again and stays exact.
    void keptCountSurvivesLostChanges() {
        CountedCache cache;
        QCOMPARE(cache.counter.summary().files, 0);
        // Reads the Linux limit on queued inotify events, so this test needs a system that exposes
        // it.
        QFile limit("/proc/sys/fs/inotify/max_queued_events");
        QVERIFY(limit.open(QIODevice::ReadOnly));
        const int queued = limit.readAll().trimmed().toInt();
        QVERIFY(queued > 0);
        // Each new record queues a creation, a write and a close.
        const int records = queued / 3 + 100;
        for (int i = 0; i < records; ++i)
            writeFile(cache.record(QStringLiteral("many/%1").arg(i)), cacheRecord(i % 2 == 0));
        // Records with even i are dirty, so n records hold (n + 1) / 2 pending; for n = 5 that is
        // 0, 2 and 4, three.
        QCOMPARE(cache.counter.summary().files, (records + 1) / 2);
        // Asked again after the recovery, the count must stay the same rather than drift from
        // events still queued.
        QCOMPARE(cache.counter.summary().files, (records + 1) / 2);
    }

    void oneCountAtATime() {
        std::atomic<int> reading = 0;
        std::atomic<int> most = 0;
        QTemporaryDir dir;
        for (int i = 0; i < 5; ++i)
            writeFile(dir.filePath(QStringLiteral("vfsMeta/r/%1").arg(i)), cacheRecord(true));
        PendingCounter counter(dir.path(), [&](const QString& path) {
            // most records the peak number of reads running at once; the sleep keeps each read
            // open long enough for overlapping counts to show.
            most = std::max(most.load(), ++reading);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            --reading;
            return readRecord(path);
        });
        // One full count before the threads start, so the threads' recounts happen against a
        // counter that already holds a result.
        counter.recount();
        std::vector<std::thread> askers;
        std::atomic<int> answers = 0;
        // Four threads each force a recount and then ask for the summary at the same time.
        for (int i = 0; i < 4; ++i)
            askers.emplace_back([&] {
                counter.recount();
                if (counter.summary().files == 5)
                    ++answers;
            });
        for (std::thread& asker : askers)
            asker.join();
        // Every thread sees all 5 records, whichever recount finished last.
        QCOMPARE(answers.load(), 4);
        // A peak of 1 means no two reads ran at once, across all recounts on all threads.
        QCOMPARE(most.load(), 1);
    }
};

HALVORA_TEST_MAIN(TestPendingUploads)
#include "test_pending_uploads.moc"
