// Reading the engine's cache records of files still to be uploaded.

#include <QTemporaryDir>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "vfs/rclone/PendingUploads.h"

using namespace halvora::rclone;
using halvora::test::writeFile;

namespace {

QByteArray cacheRecord(bool dirty) {
    return "{\n\t\"ModTime\": \"2026-12-15T03:27:30.666539563Z\",\n\t\"Size\": 6,\n\t\"Fingerprint\": "
           "\"\",\n\t\"Dirty\": " +
           QByteArray(dirty ? "true" : "false") + "\n}\n";
}

} // namespace

class TestPendingUploads : public QObject {
    Q_OBJECT

private slots:
    void findsDirtyRecordsAtAnyDepth() {
        QTemporaryDir cache;
        writeFile(cache.filePath("vfsMeta/remote/top.txt"), cacheRecord(true));
        writeFile(cache.filePath("vfsMeta/remote/deep/er/.hidden"), cacheRecord(true));
        writeFile(cache.filePath("vfsMeta/remote/deep/sent.txt"), cacheRecord(false));
        // The cached data itself is no record, whatever it holds.
        writeFile(cache.filePath("vfs/remote/top.txt"), cacheRecord(true));
        QStringList pending = pendingUploads(cache.path());
        pending.sort();
        QCOMPARE(pending, QStringList({cache.filePath("vfsMeta/remote/deep/er/.hidden"),
                                       cache.filePath("vfsMeta/remote/top.txt")}));
    }

    void nothingPendingWithoutCache() { QVERIFY(pendingUploads("/nonexistent/cache").isEmpty()); }

    void readsRecord_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("pending");
        QTest::newRow("dirty") << cacheRecord(true) << true;
        QTest::newRow("uploaded") << cacheRecord(false) << false;
        QTest::newRow("no flag") << QByteArray("{}") << false;
        // Never becomes a record: given up on after a few tries, and taken for a file not yet sent.
        QTest::newRow("garbage") << QByteArray("{\"Dirty\": tr") << true;
        QTest::newRow("empty") << QByteArray() << true;
    }
    void readsRecord() {
        QFETCH(QByteArray, content);
        QFETCH(bool, pending);
        QTemporaryDir cache;
        writeFile(cache.filePath("r"), content);
        QCOMPARE(isPendingUpload(cache.filePath("r")), pending);
    }

    void sumsWhatWaits() {
        QTemporaryDir cache;
        writeFile(cache.filePath("vfsMeta/remote/a.txt"), cacheRecord(true));
        writeFile(cache.filePath("vfsMeta/remote/b/c.txt"), cacheRecord(true));
        writeFile(cache.filePath("vfsMeta/remote/sent.txt"), cacheRecord(false));
        writeFile(cache.filePath("vfsMeta/remote/torn.txt"), "{\"Size\": 9, \"Dir");
        const PendingSummary summary = pendingSummary(cache.path());
        QCOMPARE(summary.files, 3);
        QCOMPARE(summary.bytes, qint64(12));
    }

    void goneRecordIsNotPending() { QVERIFY(!isPendingUpload("/nonexistent/record")); }
};

HALVORA_TEST_MAIN(TestPendingUploads)
#include "test_pending_uploads.moc"
