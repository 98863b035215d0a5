// A writer that the engine stalls on a cache disk that was full, told from a drive that is only slow.

#include <vector>

#include <QTest>

#include "TestEnvironment.h"
#include "vfs/rclone/CacheStall.h"

using namespace halvora::vfs::rclone;
using namespace std::chrono_literals;

namespace {

// One step: a log entry, or (without one) a look at the drive, and what the look finds.
struct Step {
    // A non-empty entry makes the step a log line fed to logEntry; the other fields then go
    // unused.
    QString entry;
    // Free space in MiB; the test shifts it by 20 into bytes, so 8 becomes 8388608.
    qint64 freeMiB = 0;
    // Requests waiting on the drive; below 0 where the system does not say.
    int waiting = 1;
    // Seconds after the test's start time. The test passes start plus this to look, so no real
    // time passes.
    int atSeconds = 0;
    // The result look must give at this step.
    bool hung = false;
};

// What the engine logs when it cannot save an item's record on a full disk, then waits for its cleaner.
const QString saveFailed =
    "2026/12/17 09:55:41 ERROR : new.bin: vfs cache: failed to open item: vfs cache item: create cache file failed: "
    "vfs cache item: _save failed: vfs cache item: failed to encode metadata: write "
    "/home/u/.cache/halvora/rclone/vfsMeta/acct-1/new.bin: no space left on device";
// Every row that expects a stall has the failed save followed by this entry; the row with the
// failed save alone expects none.
const QString kick = "2026/12/17 09:55:41 NOTICE: vfs cache: in KickCleaner, ready to kick cleaner";
// Reports no space left on device without a failed save of an item's record; its row expects no
// stall.
const QString dataWriteFailed =
    "2026/12/17 09:55:33 ERROR : IO error: write /home/u/.cache/halvora/rclone/vfs/acct-1/big.bin: no space left on "
    "device";

// The empty entry of this step is what tells the loop to call look.
Step look(qint64 freeMiB, int waiting, int atSeconds, bool hung = false) {
    return {{}, freeMiB, waiting, atSeconds, hung};
}

Step log(const QString& entry) {
    return {entry};
}

} // namespace

// Needed so that QTest can hold a std::vector<Step> in a data column.
Q_DECLARE_METATYPE(std::vector<Step>)

class TestCacheStall : public QObject {
    Q_OBJECT

private slots:
    void tellsAStallFromASlowDrive_data() {
        QTest::addColumn<std::vector<Step>>("steps");
        // Space appears at 1 s and has lasted 60 s at 61, the first look expected to report the
        // stall.
        QTest::newRow("stall, then free space for the grace time") << std::vector<Step>{
            log(saveFailed), log(kick), look(0, 1, 0), look(8, 1, 1), look(8, 1, 60), look(8, 1, 61, true)};
        // Space gone again at 30 s restarts the count: it returns at 40, so the stall shows at 100
        // rather than 60.
        QTest::newRow("the free space has to last")
            << std::vector<Step>{log(saveFailed), log(kick),      look(8, 1, 0),        look(0, 1, 30),
                                 look(8, 1, 40),  look(8, 1, 99), look(8, 1, 100, true)};
        QTest::newRow("a little space is not enough")
            << std::vector<Step>{log(saveFailed), log(kick), look(0, 1, 0), look(0, 1, 100)};
        // A look with no waiting request at 0 s ends the stall, and later looks with requests and
        // space stay quiet.
        QTest::newRow("nobody waits: the stall is over")
            << std::vector<Step>{log(saveFailed), log(kick), look(8, 0, 0), look(8, 1, 61), look(8, 1, 200)};
        // A waiting count of -1 is passed as no value; the stall is still reported 60 s after
        // space was first seen.
        QTest::newRow("without the waiting count the stall stands")
            << std::vector<Step>{log(saveFailed), log(kick), look(8, -1, 0), look(8, -1, 60, true)};
        QTest::newRow("a slow drive without a stall")
            << std::vector<Step>{look(8, 1, 0), look(8, 3, 100), look(8, 1, 1000)};
        QTest::newRow("a failed write of data gives an error, not a stall")
            << std::vector<Step>{log(dataWriteFailed), log(kick), look(8, 1, 0), look(8, 1, 100)};
        QTest::newRow("a failed save alone") << std::vector<Step>{log(saveFailed), look(8, 1, 0), look(8, 1, 100)};
        QTest::newRow("a save that failed for another reason")
            << std::vector<Step>{log("2026/12/17 09:55:41 ERROR : a: vfs cache item: _save failed: permission denied"),
                                 log(kick), look(8, 1, 0), look(8, 1, 100)};
        // The first stall ends at 0 s. The second counts from its first look with space at 10 s
        // and shows at 70.
        QTest::newRow("a second stall after one that ended")
            << std::vector<Step>{log(saveFailed), log(kick),      look(8, 0, 0),  log(saveFailed),
                                 log(kick),       look(8, 1, 10), look(8, 1, 69), look(8, 1, 70, true)};
    }

    void tellsAStallFromASlowDrive() {
        QFETCH(std::vector<Step>, steps);
        // 60 s matches the time the rows expect between space appearing and the stall being
        // reported; 1 << 20 is 1 MiB in bytes.
        CacheStall stall(60s, 1 << 20);
        const auto start = CacheStall::Clock::now();
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            if (!step.entry.isEmpty()) {
                stall.logEntry(step.entry);
                continue;
            }
            const std::optional<int> waiting = step.waiting < 0 ? std::nullopt : std::optional<int>(step.waiting);
            const bool hung = stall.look(step.freeMiB << 20, waiting, start + std::chrono::seconds(step.atSeconds));
            // The message names the index in steps, which counts log steps too.
            QVERIFY2(hung == step.hung, qPrintable(QStringLiteral("step %1").arg(i)));
        }
    }
};

HALVORA_TEST_MAIN(TestCacheStall)
#include "test_cache_stall.moc"
