// What moves through a drive, computed from its engine's answers; the bandwidth limits' values and
// the rate each engine gets; where an engine's log says its remote control serves.

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTest>

#include "TestEnvironment.h"
#include "vfs/rclone/RemoteControl.h"
#include "vfs/rclone/TransferFigures.h"
#include "vfs/rclone/TransferLimits.h"

using namespace halvora::vfs::rclone;

namespace {

// One entry in the engine's list of running transfers. "speed" is set absurdly high so any figure
// that wrongly read it would stand out in the expected output.
QJsonObject entry(const QString& name, double size, double bytes, double speedAvg, int percentage = 0) {
    // "speed" is the engine's momentary speed and the totals cover its whole life: neither may count.
    return {{"name", name},   {"size", size},
            {"bytes", bytes}, {"speedAvg", speedAvg},
            {"speed", 9.9e9}, {"percentage", percentage},
            {"eta", 1},       {"group", "global_stats"}};
}

// The lifetime totals and overall speed are large on purpose. The idle rows expect zeros, which
// proves only the entries under "transferring" count.
QJsonObject coreStats(const QJsonArray& transferring) {
    return {{"bytes", 5e9}, {"totalBytes", 9e9}, {"speed", 7e9}, {"transfers", 40}, {"transferring", transferring}};
}

// Cache figures as the engine reports them, nested under "diskCache". The expected status carries
// queued, errored and out-of-space over, but no in-progress count.
QJsonObject vfsStats(int queued, int errored, bool outOfSpace) {
    return {{"diskCache", QJsonObject{{"uploadsQueued", queued},
                                      {"uploadsInProgress", 1},
                                      {"erroredFiles", errored},
                                      {"outOfSpace", outOfSpace}}}};
}

// Objects are compared as compact JSON bytes so a mismatch prints both texts. `QJsonObject` keeps
// its keys sorted, so the order they were written in does not matter.
QByteArray compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

class TestTransferFigures : public QObject {
    Q_OBJECT

private slots:
    void figures_data() {
        QTest::addColumn<QJsonObject>("core");
        QTest::addColumn<QJsonObject>("vfs");
        QTest::addColumn<QStringList>("dirty");
        QTest::addColumn<QJsonObject>("expected");

        // With no upload, the time left is JSON null rather than 0.
        const QJsonObject idleUploads{
            {"files", 0}, {"bytes", 0}, {"total", 0}, {"speed", 0}, {"secondsLeft", QJsonValue()}};
        // Builds the expected status object. Every row is available, not old, and has an empty
        // failing file.
        const auto status = [](const QJsonObject& uploads, const QJsonArray& downloads, int queued = 0, int errored = 0,
                               bool outOfSpace = false) {
            return QJsonObject{{"available", true},  {"old", false},
                               {"uploads", uploads}, {"downloads", downloads},
                               {"queued", queued},   {"erroredFiles", errored},
                               {"failingFile", ""},  {"outOfSpace", outOfSpace}};
        };

        QTest::newRow("nothing moves, whatever the lifetime totals say")
            << coreStats({}) << vfsStats(0, 0, false) << QStringList{} << status(idleUploads, {});
        // The file is dirty, so it is an upload. 15e6 bytes remain at 2.5e6 per second, which
        // gives 6 seconds.
        QTest::newRow("a file with a dirty record is an upload")
            << coreStats({entry("sub/big.bin", 20e6, 5e6, 2.5e6, 25)}) << vfsStats(0, 0, false)
            << QStringList{"sub/big.bin"}
            << status({{"files", 1}, {"bytes", 5e6}, {"total", 20e6}, {"speed", 2.5e6}, {"secondsLeft", 6}}, {});
        // A file with no dirty record appears only by name and percentage among the downloads.
        QTest::newRow("any other is a download")
            << coreStats({entry("report.pdf", 10e6, 4e6, 1e6, 40)}) << vfsStats(0, 0, false) << QStringList{}
            << status(idleUploads, {QJsonObject{{"name", "report.pdf"}, {"percentage", 40}}});
        // Uploads a and b add up to 10 + 40 = 50 bytes of 100 + 50 = 150 and a speed of 20 + 10 =
        // 30. The 100 bytes left take 3.33 s, which rounds up to 4. c is not dirty, so it is a
        // download.
        QTest::newRow("uploads add up, time left rounded up")
            << coreStats({entry("a", 100, 10, 20), entry("b", 50, 40, 10), entry("c", 8, 2, 0, 25)})
            << vfsStats(2, 0, false) << QStringList{"a", "b"}
            << status({{"files", 2}, {"bytes", 50}, {"total", 150}, {"speed", 30}, {"secondsLeft", 4}},
                      {QJsonObject{{"name", "c"}, {"percentage", 25}}}, 2);
        QTest::newRow("no time left at speed 0")
            << coreStats({entry("a", 100, 0, 0)}) << vfsStats(0, 0, false) << QStringList{"a"}
            << status({{"files", 1}, {"bytes", 0}, {"total", 100}, {"speed", 0}, {"secondsLeft", QJsonValue()}}, {});
        // An entry without "speedAvg" reports speed 0 and no time left.
        QTest::newRow("no time left at an unknown speed")
            << coreStats({QJsonObject{{"name", "a"}, {"size", 100}, {"bytes", 10}}}) << vfsStats(0, 0, false)
            << QStringList{"a"}
            << status({{"files", 1}, {"bytes", 10}, {"total", 100}, {"speed", 0}, {"secondsLeft", QJsonValue()}}, {});
        // A dirty file that is not transferring adds no upload. Only the cache's counters show.
        QTest::newRow("queued, failing and a full disk")
            << coreStats({}) << vfsStats(3, 2, true) << QStringList{"queued.bin"}
            << status(idleUploads, {}, 3, 2, true);
        // An empty cache object gives the same zeros as an idle cache.
        QTest::newRow("no cache figures yet")
            << coreStats({}) << QJsonObject{} << QStringList{} << status(idleUploads, {});
    }
    void figures() {
        QFETCH(QJsonObject, core);
        QFETCH(QJsonObject, vfs);
        QFETCH(QStringList, dirty);
        QFETCH(QJsonObject, expected);
        // The dirty names become the predicate that decides whether a transferring file is an
        // upload.
        const QSet<QString> uploads(dirty.begin(), dirty.end());
        const TransferFigures figures =
            transferFigures(core, vfs, [&](const QString& name) { return uploads.contains(name); });
        // The second argument is false here, so "old" must be false, matching the expected rows.
        QCOMPARE(compact(transferStatusJson(figures, false)), compact(expected));
    }

    void oldFiguresAreMarked() {
        const TransferFigures figures =
            transferFigures(coreStats({entry("a", 100, 10, 20)}), {}, [](const QString&) { return true; });
        QCOMPARE(transferStatusJson(figures, true).value("old"), QJsonValue(true));
        QCOMPARE(transferStatusUnavailable().value("available"), QJsonValue(false));
    }

    // A limit is read from a JSON value in MB/s. Absent and null both mean no limit. Only numbers
    // above 0 and up to 100000 are accepted.
    void limitValues_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QJsonValue>("limit");
        QTest::newRow("null is off") << QJsonValue() << true << QJsonValue();
        QTest::newRow("absent is off") << QJsonValue(QJsonValue::Undefined) << true << QJsonValue();
        QTest::newRow("a fraction") << QJsonValue(2.5) << true << QJsonValue(2.5);
        QTest::newRow("a whole number") << QJsonValue(10) << true << QJsonValue(10);
        QTest::newRow("zero") << QJsonValue(0) << false << QJsonValue();
        QTest::newRow("below zero") << QJsonValue(-1) << false << QJsonValue();
        QTest::newRow("beyond any link") << QJsonValue(1e9) << false << QJsonValue();
        QTest::newRow("text") << QJsonValue("5") << false << QJsonValue();
        // Text is refused even when its content looks like an engine option.
        QTest::newRow("text that would reach the engine") << QJsonValue("1M&rate=off") << false << QJsonValue();
        QTest::newRow("true") << QJsonValue(true) << false << QJsonValue();
    }
    void limitValues() {
        QFETCH(QJsonValue, value);
        QFETCH(bool, accepted);
        QFETCH(QJsonValue, limit);
        // The result holds either an optional limit or an error message, and the message names the
        // limit passed in, here "upload".
        const auto read = transferLimitValue(value, "upload");
        QCOMPARE(read.has_value(), accepted);
        if (!accepted) {
            QCOMPARE(read.error(),
                     QStringLiteral("The upload limit must be a number of MB/s above 0 and at most 100000, "
                                    "such as 2.5. Correct it, or turn the limit off."));
            return;
        }
        // `**read` unwraps both layers to get the number. An accepted empty optional stands for
        // "off" and compares as null.
        QCOMPARE(read->has_value() ? QJsonValue(**read) : QJsonValue(), limit);
    }

    // The rates fit 1 MB as 1,000,000 bytes and 1k as 1024 bytes, with each limit split evenly
    // between the drives. For example, 2 MB/s on one drive is 2,000,000 / 1024 ≈ 1953.1, giving
    // 1953k, and 1 MB/s split by two is ≈ 488.3, giving 488k.
    void engineRates_data() {
        QTest::addColumn<QJsonValue>("upload");
        QTest::addColumn<QJsonValue>("download");
        QTest::addColumn<int>("drives");
        QTest::addColumn<QString>("rate");
        QTest::newRow("no limits") << QJsonValue() << QJsonValue() << 3 << "off";
        QTest::newRow("upload only, one drive") << QJsonValue(2) << QJsonValue() << 1 << "1953k:off";
        QTest::newRow("download only") << QJsonValue() << QJsonValue(1) << 1 << "off:977k";
        QTest::newRow("both, shared by two") << QJsonValue(2) << QJsonValue(1) << 2 << "977k:488k";
        // 0.001 MB/s shared by four is about 0.24k. It is raised to 1k because a rate of 0 would
        // mean no limit.
        QTest::newRow("never 0, which would mean none") << QJsonValue(0.001) << QJsonValue() << 4 << "1k:off";
        // A drive count of 0 is treated as 1, so the limit is not divided by zero: 1 MB/s gives
        // 977k.
        QTest::newRow("no drive counts as one") << QJsonValue(1) << QJsonValue() << 0 << "977k:off";
    }
    void engineRates() {
        QFETCH(QJsonValue, upload);
        QFETCH(QJsonValue, download);
        QFETCH(int, drives);
        QFETCH(QString, rate);
        // Null columns become no limit. Any other value is passed as its number.
        const auto limit = [](const QJsonValue& value) {
            return value.isNull() ? std::nullopt : std::optional<double>(value.toDouble());
        };
        QCOMPARE(engineRate(TransferLimits{limit(upload), limit(download)}, drives), rate);
    }

    // A settings file may hold unrelated keys. Only "uploadLimit" and "downloadLimit" matter, and
    // a non-number limit or a non-object file makes the file unreadable.
    void limitsAreReadFromTheSettingsFile_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QJsonValue>("upload");
        QTest::addColumn<QJsonValue>("download");
        QTest::newRow("no limits among other settings")
            << QByteArray(R"({"dashboardLinger": 5000})") << true << QJsonValue() << QJsonValue();
        QTest::newRow("both") << QByteArray(R"({"trayWait": 10, "uploadLimit": 1.5, "downloadLimit": 3})") << true
                              << QJsonValue(1.5) << QJsonValue(3);
        // An empty file reads as no limits rather than as an error.
        QTest::newRow("an empty file") << QByteArray("") << true << QJsonValue() << QJsonValue();
        QTest::newRow("a limit that is no number")
            << QByteArray(R"({"uploadLimit": "fast"})") << false << QJsonValue() << QJsonValue();
        QTest::newRow("no JSON object") << QByteArray("[1]") << false << QJsonValue() << QJsonValue();
    }
    void limitsAreReadFromTheSettingsFile() {
        QFETCH(QByteArray, file);
        QFETCH(bool, readable);
        QFETCH(QJsonValue, upload);
        QFETCH(QJsonValue, download);
        // A folder that was never created must read as default limits, not as an error.
        const QString roaming = halvora::test::testRoot() + "/kept-limits";
        QCOMPARE(loadTransferLimits(roaming + "-none").value(), TransferLimits{});
        // The settings file's folder is created before writing, and the file must be named
        // settings.json.
        QVERIFY(QDir().mkpath(QFileInfo(transferLimitsPath(roaming)).path()));
        QCOMPARE(QFileInfo(transferLimitsPath(roaming)).fileName(), QStringLiteral("settings.json"));
        QFile written(transferLimitsPath(roaming));
        // The file is truncated so the content left by the previous row does not carry over.
        QVERIFY(written.open(QIODevice::WriteOnly | QIODevice::Truncate));
        written.write(file);
        written.close();
        const auto limits = loadTransferLimits(roaming);
        QCOMPARE(limits.has_value(), readable);
        if (!readable)
            return;
        QCOMPARE(transferLimitsJson(*limits), (QJsonObject{{"upload", upload}, {"download", download}}));
    }

    void failingUploadIsNamedFromTheLog_data() {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("file");
        // The latest upload failure wins, and only its base name is reported: "docs/report.pdf"
        // gives "report.pdf". The earlier failure for a.txt is superseded.
        QTest::newRow("the last failure")
            << QStringLiteral("2026/12/17 10:01:02 ERROR : docs/a.txt: vfs cache: failed to upload try #1, will retry "
                              "in 10s: boom\n"
                              "2026/12/17 10:01:03 INFO  : b.txt: vfs cache: upload succeeded try #1\n"
                              "2026/12/17 10:01:04 ERROR : docs/report.pdf: vfs cache: failed to upload try #2, will "
                              "retry in 20s: "
                              "boom\n")
            << "report.pdf";
        // A cache save failing for lack of space is not an upload failure, so no file is named.
        QTest::newRow("a full disk names no failing upload")
            << QStringLiteral("2026/12/17 10:01:04 ERROR : x.bin: vfs cache: _save failed: no space left on device\n")
            << "";
        QTest::newRow("nothing failed") << QStringLiteral("2026/12/17 10:01:04 INFO  : vfs cache: cleaned\n") << "";
    }
    void failingUploadIsNamedFromTheLog() {
        QFETCH(QString, log);
        QFETCH(QString, file);
        QCOMPARE(lastFailedUpload(log), file);
    }

    void portFromTheLog_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<int>("port");
        // The port is read from the engine's "Serving remote control" line.
        QTest::newRow("said") << QByteArray("2026/12/17 13:01:52 NOTICE: Serving remote control on "
                                            "http://127.0.0.1:46197/\n")
                              << 46197;
        QTest::newRow("among other lines")
            << QByteArray("NOTICE: something\nNOTICE: Serving remote control on http://127.0.0.1:8/\nINFO: x\n") << 8;
        QTest::newRow("not yet") << QByteArray("NOTICE: mounting\n") << 0;
        QTest::newRow("another host is not ours")
            << QByteArray("Serving remote control on http://0.0.0.0:5572/\n") << 0;
        QTest::newRow("no port") << QByteArray("Serving remote control on http://127.0.0.1:0/\n") << 0;
        QTest::newRow("beyond the ports") << QByteArray("Serving remote control on http://127.0.0.1:70000/\n") << 0;
        // A line cut off before its closing slash gives no port rather than a partial 461.
        QTest::newRow("cut before its end") << QByteArray("Serving remote control on http://127.0.0.1:461") << 0;
    }
    void portFromTheLog() {
        QFETCH(QByteArray, log);
        QFETCH(int, port);
        // No port found reads as 0, which also stands for the rejected cases.
        QCOMPARE(int(remoteControlPort(log).value_or(0)), port);
    }

    // Two calls must give different users and passwords, and the password must be at least 32
    // characters. The credentials must appear as the two rclone environment variables and in none
    // of the engine's command-line arguments.
    void credentialsAreFreshAndOnlyInTheEnvironment() {
        const EngineControl first = newEngineCredentials();
        const EngineControl second = newEngineCredentials();
        QVERIFY(first.user != second.user && first.password != second.password);
        QVERIFY(first.password.size() >= 32);
        QCOMPARE(remoteControlEnvironment(first),
                 QStringList({"RCLONE_RC_USER=" + first.user, "RCLONE_RC_PASS=" + first.password}));
        for (const QString& argument : remoteControlArguments())
            QVERIFY(!argument.contains(first.user) && !argument.contains(first.password));
    }
};

HALVORA_TEST_MAIN(TestTransferFigures)
#include "test_transfer_figures.moc"
