// What moves through a drive and its bandwidth limits, with the real engine on a real FUSE mount of a
// slow stand-in cloud: a WebDAV server of the engine's own on 127.0.0.1 behind a throttling proxy.
// The engine's remote control is reached through its kept record, with the credentials that only its
// environment holds.

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "DriveFixture.h"
#include "RealEngine.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "ThrottlingProxy.h"
#include "WaitLimits.h"
#include "commands/CommandTable.h"
#include "commands/DriveHealth.h"
#include "platform/MountProcess.h"
#include "vfs/rclone/DriveWatchdog.h"
#include "vfs/rclone/DriverLock.h"
#include "vfs/rclone/RemoteControl.h"

using namespace halvora;
using namespace std::chrono_literals;
using test::kCommandWaitLimit;
using test::kStateWaitLimit;
using test::msecs;

namespace {

const QString kDav = QStringLiteral("dav-1");
const QString kLocal = QStringLiteral("acct-2");
// What the stand-in cloud passes each way: a 20 MB upload takes some seconds.
constexpr qint64 kCloudRate = 4'000'000;

QByteArray someBytes(qint64 size) {
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7919) >> 5);
    return bytes;
}

void writeThroughDrive(const QString& path, qint64 size) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    const QByteArray chunk = someBytes(1 << 20);
    for (qint64 written = 0; written < size; written += chunk.size())
        QCOMPARE(file.write(chunk.left(std::min<qint64>(chunk.size(), size - written))),
                 std::min<qint64>(chunk.size(), size - written));
    file.close();
}

} // namespace

class TestTransfers : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<test::DriveFixture> m_drives;
    QProcess m_cloud;
    std::unique_ptr<test::ThrottlingProxy> m_link;
    std::unique_ptr<vfs::rclone::DriverLock> m_lock;
    std::unique_ptr<vfs::rclone::DriveWatchdog> m_watchdog;
    std::shared_ptr<commands::AppSettings> m_settings;
    commands::CommandContext m_context;
    commands::CommandTable m_table = commands::makeCommandTable();

    QString davDir() const { return m_drives->path("dav"); }
    QString drive() const { return m_drives->mountPoint("W"); }
    vfs::rclone::EngineControls controls() const {
        return vfs::rclone::EngineControls(vfs::rclone::engineControlsDir(m_drives->roamingDir()));
    }
    platform::ProcessIdentity engine(const QString& accountId) const {
        const auto entry = m_lock->lock()->mountTable().find(accountId);
        return entry ? platform::ProcessIdentity{entry->pid, entry->startTime} : platform::ProcessIdentity{};
    }

    // A command of the product's table, as the dispatcher runs it on a call's thread.
    static commands::CommandResult call(const commands::CommandTable& table, const commands::CommandContext& context,
                                        const QString& name, const QJsonObject& arguments) {
        const commands::CommandRow* row = table.find(name);
        if (!row)
            return std::unexpected(QStringLiteral("no command ") + name);
        const auto decoded = commands::decodeArguments(name, row->arguments, arguments);
        if (!decoded)
            return std::unexpected(decoded.error());
        return row->handler(context, *decoded, nullptr);
    }
    QJsonObject status(const QString& accountId = kDav) {
        const auto answer = call(m_table, m_context, "transfer_status", {{"provider", accountId}});
        return answer ? answer->toObject() : QJsonObject{{"failure", answer.error().text}};
    }
    // Asks until the answer says what is wanted, at most the limit.
    QJsonObject statusUntil(const std::function<bool(const QJsonObject&)>& wanted, std::chrono::milliseconds limit,
                            QList<QJsonObject>* seen = nullptr) {
        const QDeadlineTimer deadline(limit);
        QJsonObject answer;
        do {
            answer = status();
            if (seen)
                seen->append(answer);
            if (wanted(answer))
                return answer;
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return answer;
    }
    // The rate the engine runs with now, as its remote control reads it back.
    QJsonObject engineRate(const QString& accountId) {
        const auto control = controls().find(accountId);
        if (!control)
            return {};
        return vfs::rclone::callEngine(*control, "core/bwlimit", {}, 5s).value_or(QJsonObject{});
    }

private slots:
    void initTestCase() {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_drives = std::make_unique<test::DriveFixture>(m_dir->path());
        QDir().mkpath(davDir());
        // In the cloud before the drive lists its folder.
        test::writeFile(davDir() + "/report.pdf", someBytes(12'000'000));
        test::writeFile(davDir() + "/slow-read.bin", someBytes(12'000'000));

        // The stand-in cloud, on a port the system picks, which it says on its error stream.
        m_cloud.setProgram(QString(test::kRealEngine));
        m_cloud.setArguments({"serve", "webdav", davDir(), "--addr", "127.0.0.1:0", "--config", "/dev/null"});
        m_cloud.setProcessChannelMode(QProcess::MergedChannels);
        m_cloud.start();
        QVERIFY(m_cloud.waitForStarted(msecs(kCommandWaitLimit)));
        static const QRegularExpression served(R"(WebDav Server started on http://127\.0\.0\.1:(\d+)/)");
        QByteArray said;
        QRegularExpressionMatch match;
        const QDeadlineTimer deadline(kCommandWaitLimit);
        while (!(match = served.match(QString::fromUtf8(said))).hasMatch() && !deadline.hasExpired() &&
               m_cloud.waitForReadyRead(int(deadline.remainingTime())))
            said += m_cloud.readAll();
        QVERIFY2(match.hasMatch(), said.constData());
        m_link = std::make_unique<test::ThrottlingProxy>(quint16(match.captured(1).toUInt()), kCloudRate);

        vfs::rclone::MountSettings mountSettings = m_drives->settings();
        mountSettings.probeTimeout = 200ms;
        mountSettings.remoteControlTimeout = 1s;
        mountSettings.uploadTimeout = 0ms;
        m_settings = std::make_shared<commands::AppSettings>();
        m_settings->engine.roamingDataDir = m_drives->roamingDir();
        m_settings->mount = mountSettings;
        m_settings->unsentDir = m_drives->path("unsent");
        m_context.settings = m_settings;

        auto manager = m_drives->manager(mountSettings);
        vfs::rclone::RcloneManager* raw = manager.get();
        m_lock = std::make_unique<vfs::rclone::DriverLock>(std::move(manager));
        vfs::rclone::WatchdogSettings watchdogSettings;
        watchdogSettings.hangCheckInterval = 100ms;
        watchdogSettings.hangTimeout = 600ms;
        watchdogSettings.firstRestartDelay = 20ms;
        watchdogSettings.healthyReset = 300ms;
        vfs::rclone::WatchdogActions actions;
        actions.restart = commands::driveRestarter(*m_lock);
        m_watchdog = std::make_unique<vfs::rclone::DriveWatchdog>(watchdogSettings, std::move(actions));
        raw->setMountObserver(m_watchdog.get());

        QVERIFY(raw->writeRemoteSection(kDav, "[" + kDav + "]\ntype = webdav\nurl = http://127.0.0.1:" +
                                                  QString::number(m_link->port()) + "/\nvendor = other\n"));
        m_drives->addRemote(*raw, kLocal);
        const auto mounted = m_lock->lock()->mount(kDav, "W", std::nullopt);
        QVERIFY2(mounted, qPrintable(mounted ? QString() : mounted.error().text));
    }

    void cleanupTestCase() {
        m_watchdog.reset();
        m_drives->cleanUp();
        m_cloud.kill();
        m_cloud.waitForFinished(msecs(kCommandWaitLimit));
    }

    void uploadShowsItsProgressThenNothingMoves() {
        QCOMPARE(status().value("available"), QJsonValue(true));
        writeThroughDrive(drive() + "/big.bin", 20'000'000);

        // The engine waits a few seconds after the file was closed, then sends it over the slow link.
        QList<QJsonObject> seen;
        const auto uploading = [](const QJsonObject& answer) {
            return answer.value("uploads").toObject().value("files").toInt() == 1;
        };
        QJsonObject first = statusUntil(uploading, kStateWaitLimit, &seen);
        QVERIFY2(uploading(first), QJsonDocument(first).toJson().constData());
        QCOMPARE(first.value("downloads").toArray(), QJsonArray());
        QCOMPARE(first.value("uploads").toObject().value("total").toDouble(), 20e6);
        const double firstBytes = first.value("uploads").toObject().value("bytes").toDouble();
        const QJsonObject later = statusUntil(
            [&](const QJsonObject& answer) {
                const QJsonObject uploads = answer.value("uploads").toObject();
                return uploads.value("files").toInt() == 1 && uploads.value("bytes").toDouble() > firstBytes &&
                       uploads.value("speed").toDouble() > 0 && uploads.value("secondsLeft").toDouble() > 0;
            },
            kStateWaitLimit);
        const QJsonObject uploads = later.value("uploads").toObject();
        QVERIFY2(uploads.value("bytes").toDouble() > firstBytes, QJsonDocument(later).toJson().constData());
        QVERIFY(uploads.value("bytes").toDouble() < 20e6);
        QVERIFY(uploads.value("speed").toDouble() > 0);
        QVERIFY(uploads.value("secondsLeft").isDouble());
        QCOMPARE(later.value("old"), QJsonValue(false));

        const QJsonObject done = statusUntil(
            [](const QJsonObject& answer) {
                return answer.value("uploads").toObject().value("files").toInt() == 0 &&
                       answer.value("queued").toInt() == 0;
            },
            kCommandWaitLimit);
        QCOMPARE(done.value("uploads").toObject().value("files").toInt(), 0);
        QCOMPARE(done.value("uploads").toObject().value("secondsLeft"), QJsonValue());
        QCOMPARE(done.value("old"), QJsonValue(false));
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(davDir() + "/big.bin").size(), qint64(20'000'000), msecs(kStateWaitLimit));
    }

    void readShowsAsADownload() {
        qint64 read = -1;
        std::thread reader([&] {
            QFile file(drive() + "/report.pdf");
            if (file.open(QIODevice::ReadOnly))
                read = file.readAll().size();
        });
        const QJsonObject reading = statusUntil(
            [](const QJsonObject& answer) { return !answer.value("downloads").toArray().isEmpty(); }, kStateWaitLimit);
        reader.join();
        const QJsonArray downloads = reading.value("downloads").toArray();
        QVERIFY2(!downloads.isEmpty(), QJsonDocument(reading).toJson().constData());
        QCOMPARE(downloads.first().toObject().value("name").toString(), QStringLiteral("report.pdf"));
        QVERIFY(downloads.first().toObject().value("percentage").toInt() < 100);
        QCOMPARE(reading.value("uploads").toObject().value("files").toInt(), 0);
        QCOMPARE(read, qint64(12'000'000));
    }

    void limitSlowsTheUploadAndIsSharedAmongTheDrives() {
        // Refused before anything is kept or given to an engine.
        const auto refused = call(m_table, m_context, "set_transfer_limits", {{"upload", "fast"}, {"download", 2}});
        QCOMPARE(refused.error().text,
                 QStringLiteral("The upload limit must be a number of MB/s above 0 and at most 100000, "
                                "such as 2.5. Correct it, or turn the limit off."));
        const QString settingsFile = m_drives->roamingDir() + "/com.halvora.skyferry/settings.json";
        QVERIFY(!QFile::exists(settingsFile));

        // Kept in the settings file among the user's own settings, which stay as they are.
        test::writeFile(settingsFile, R"({"dashboardLinger": 250, "mine": [1]})");
        const QJsonObject limits{{"upload", 0.5}, {"download", QJsonValue()}};
        QCOMPARE(call(m_table, m_context, "set_transfer_limits", limits).value(), QJsonValue(limits));
        QCOMPARE(call(m_table, m_context, "get_transfer_limits", {}).value(), QJsonValue(limits));
        QCOMPARE(QJsonDocument::fromJson(test::readFile(settingsFile)).object(),
                 (QJsonObject{{"dashboardLinger", 250}, {"mine", QJsonArray{1}}, {"uploadLimit", 0.5}}));
        // At once, in bytes: 0.5 MB/s is 488 KiB/s; the other way stays free.
        QCOMPARE(engineRate(kDav).value("bytesPerSecondTx").toDouble(), 488.0 * 1024);
        QCOMPARE(engineRate(kDav).value("bytesPerSecondRx").toDouble(), -1.0);

        // A second drive takes its share at its mount and the first one gives it up; and back.
        const auto mounted = m_lock->lock()->mount(kLocal, "L", std::nullopt);
        QVERIFY2(mounted, qPrintable(mounted ? QString() : mounted.error().text));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(engine(kLocal).pid));
        QVERIFY(cmdline.open(QIODevice::ReadOnly));
        QVERIFY(cmdline.readAll().contains(QByteArray("--bwlimit\0"
                                                      "244k:off\0",
                                                      19)));
        QTRY_COMPARE_WITH_TIMEOUT(engineRate(kDav).value("bytesPerSecondTx").toDouble(), 244.0 * 1024,
                                  msecs(kStateWaitLimit));
        QCOMPARE(engineRate(kLocal).value("bytesPerSecondTx").toDouble(), 244.0 * 1024);
        m_lock->lock()->unmount(kLocal);
        QTRY_COMPARE_WITH_TIMEOUT(engineRate(kDav).value("bytesPerSecondTx").toDouble(), 488.0 * 1024,
                                  msecs(kStateWaitLimit));

        // The stand-in cloud sees the upload slowed well below what its link passes.
        writeThroughDrive(drive() + "/limited.bin", 10'000'000);
        const auto uploading = [](const QJsonObject& answer) {
            return answer.value("uploads").toObject().value("bytes").toDouble() > 1e6;
        };
        QVERIFY(uploading(statusUntil(uploading, kStateWaitLimit)));
        const qint64 before = m_link->bytesUp();
        QElapsedTimer window;
        window.start();
        QTest::qWait(3000);
        const double rate = double(m_link->bytesUp() - before) * 1000 / double(window.elapsed());
        QVERIFY2(rate < 0.4 * kCloudRate, qPrintable(QStringLiteral("%1 bytes/s passed").arg(rate)));

        // Off again: the engine is free at once, and the rest goes at the link's pace.
        const QJsonObject off{{"upload", QJsonValue()}, {"download", QJsonValue()}};
        QCOMPARE(call(m_table, m_context, "set_transfer_limits", off).value(), QJsonValue(off));
        QCOMPARE(engineRate(kDav).value("rate").toString(), QStringLiteral("off"));
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(davDir() + "/limited.bin").size(), qint64(10'000'000),
                                  msecs(kCommandWaitLimit));
        QCOMPARE(QJsonDocument::fromJson(test::readFile(settingsFile)).object(),
                 (QJsonObject{{"dashboardLinger", 250}, {"mine", QJsonArray{1}}}));
    }

    void downloadLimitSlowsARead() {
        const QJsonObject limits{{"upload", QJsonValue()}, {"download", 0.5}};
        const auto set = call(m_table, m_context, "set_transfer_limits", limits);
        QVERIFY2(set, qPrintable(set ? QString() : set.error().text));
        QCOMPARE(*set, QJsonValue(limits));
        QCOMPARE(engineRate(kDav).value("bytesPerSecondRx").toDouble(), 488.0 * 1024);
        // Counted where the program that reads gets its bytes: the socket buffers between the stand-in
        // and the engine take megabytes before the engine's limit shows at the stand-in.
        std::atomic<qint64> read = 0;
        std::atomic<bool> done = false;
        std::jthread reader([&] {
            QFile file(drive() + "/slow-read.bin");
            if (file.open(QIODevice::ReadOnly)) {
                while (!file.atEnd()) {
                    const QByteArray chunk = file.read(64 * 1024);
                    if (chunk.isEmpty())
                        break;
                    read += chunk.size();
                }
            }
            done = true;
        });
        // Past what the engine lets through at once before its limit bites.
        QVERIFY2(QTest::qWaitFor([&] { return read > 5'000'000 || done; }, msecs(kStateWaitLimit)),
                 "the read to get under way");
        const qint64 before = read;
        QElapsedTimer window;
        window.start();
        QTest::qWait(3000);
        const double rate = double(read - before) * 1000 / double(window.elapsed());
        QVERIFY2(rate < 0.4 * kCloudRate, qPrintable(QStringLiteral("%1 bytes/s read").arg(rate)));
        // While the read uses up what the limit lets in, the engine's remote control may wait on the
        // same limit longer than a call's bound: the limits are kept at once, and given again.
        const QJsonObject off{{"upload", QJsonValue()}, {"download", QJsonValue()}};
        QTRY_VERIFY_WITH_TIMEOUT(call(m_table, m_context, "set_transfer_limits", off).has_value(),
                                 msecs(kStateWaitLimit));
        QCOMPARE(engineRate(kDav).value("rate").toString(), QStringLiteral("off"));
        reader.join();
        QCOMPARE(read.load(), qint64(12'000'000));
    }

    // The engine's own word that its cache's disk is full brings the full-disk warning, once until
    // the disk has room again.
    void fullDiskFromTheEngineIsWarnedOfOnce() {
        QStringList details;
        QStringList notified;
        vfs::rclone::WatchdogActions actions;
        actions.restart = commands::driveRestarter(*m_lock);
        actions.stateChanged = [&](const vfs::rclone::DriveStateEvent& event) { details << event.detail; };
        actions.notify = [&](const QString&, const QString& title, const QString&) { notified << title; };
        m_watchdog->setActions(std::move(actions));
        for (const bool full : {true, true, false, true})
            m_watchdog->cacheOutOfSpace(kDav, full);
        vfs::rclone::WatchdogActions plain;
        plain.restart = commands::driveRestarter(*m_lock);
        m_watchdog->setActions(std::move(plain));
        QCOMPARE(notified, QStringList(2, QStringLiteral("Drive W: cache disk is full")));
        QCOMPARE(details.size(), 2);
        QVERIFY2(details.first().contains("the disk of the drive's cache is full"), qPrintable(details.first()));
    }

    void credentialsAreOnlyInTheEngineEnvironment() {
        const std::optional<vfs::rclone::EngineControl> control = controls().find(kDav);
        QVERIFY(control);
        QCOMPARE(control->engine.pid, engine(kDav).pid);
        const QByteArray cmdline = test::readFile(QStringLiteral("/proc/%1/cmdline").arg(control->engine.pid));
        QVERIFY(cmdline.contains(QByteArray("--rc-addr\0"
                                            "127.0.0.1:0",
                                            21)));
        QVERIFY(!cmdline.contains(control->user.toUtf8()));
        QVERIFY(!cmdline.contains(control->password.toUtf8()));
        const QByteArray environment = test::readFile(QStringLiteral("/proc/%1/environ").arg(control->engine.pid));
        QVERIFY(environment.contains("RCLONE_RC_PASS=" + control->password.toUtf8()));

        // The kept record is its owner's alone.
        const QString kept = vfs::rclone::engineControlsDir(m_drives->roamingDir()) + "/" + kDav + ".json";
        QCOMPARE(QFile::permissions(kept),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

        // Without the credentials the engine answers nothing.
        vfs::rclone::EngineControl stranger = *control;
        stranger.user.clear();
        stranger.password.clear();
        const auto refused = vfs::rclone::callEngine(stranger, "core/stats", {}, 5s);
        QVERIFY(!refused);
        QCOMPARE(refused.error().kind, vfs::rclone::RemoteCallFailure::Kind::Unauthorized);
    }

    void engineOfAnEarlierRunIsReachedAgain() {
        // A core started again: a driver and command table of its own, and the engine still running.
        auto later = m_drives->manager(m_settings->mount);
        QCOMPARE(later->mount(kDav, "W", std::nullopt).value(), vfs::rclone::MountOutcome::AlreadyMounted);
        const commands::CommandTable table = commands::makeCommandTable();
        const QJsonObject answer = call(table, m_context, "transfer_status", {{"provider", kDav}}).value().toObject();
        QCOMPARE(answer.value("available"), QJsonValue(true));
        QCOMPARE(answer.value("old"), QJsonValue(false));

        // An engine mounted without a remote control shows no progress, and its pending count as before.
        const QString kept = vfs::rclone::engineControlsDir(m_drives->roamingDir()) + "/" + kDav + ".json";
        const QByteArray record = test::readFile(kept);
        QVERIFY(QFile::remove(kept));
        const QJsonObject without = call(table, m_context, "transfer_status", {{"provider", kDav}}).value().toObject();
        const auto pending = call(table, m_context, "pending_uploads", {{"provider", kDav}});
        test::writeFile(kept, record);
        QCOMPARE(without, (QJsonObject{{"available", false}, {"old", false}}));
        QVERIFY(pending && pending->toObject().value("files").isDouble());
    }

    void callsOfAStoppedEngineComeBackWithinTheirBound() {
        // An engine nobody else looks after: nothing but the bound ends a call of it.
        auto unwatched = m_drives->manager(m_settings->mount);
        const auto mounted = unwatched->mount(kLocal, "L", std::nullopt);
        QVERIFY2(mounted, qPrintable(mounted ? QString() : mounted.error().text));
        const auto entry = unwatched->mountTable().find(kLocal);
        QVERIFY(entry);
        std::optional<commands::CommandResult> answer;
        std::atomic<bool> answered = false;
        std::jthread caller;
        bool inTime = false;
        {
            const test::StoppedEngine stopped({entry->pid, entry->startTime});
            QVERIFY(stopped.isStopped());
            caller = std::jthread([&] {
                answer = call(m_table, m_context, "transfer_status", {{"provider", kLocal}});
                answered = true;
            });
            inTime = QTest::qWaitFor([&] { return answered.load(); }, msecs(kStateWaitLimit));
        }
        caller.join();
        QVERIFY2(inTime, "the call to come back from a stopped engine");
        QVERIFY(answer && *answer);
        QCOMPARE((*answer)->toObject().value("available"), QJsonValue(true));
        QCOMPARE((*answer)->toObject().value("old"), QJsonValue(true));
        unwatched->unmount(kLocal);
    }

    void stoppedEngineLeavesItsLastFiguresMarkedOld() {
        QJsonObject last = status();
        QCOMPARE(last.value("old"), QJsonValue(false));
        last.remove("old");
        const platform::ProcessIdentity stoppedEngine = engine(kDav);
        // Joined after the stopped engine is gone, however the test ends.
        std::vector<std::jthread> callers;
        std::jthread user;
        std::vector<std::optional<QJsonObject>> answers(3);
        const test::StoppedEngine stopped(stoppedEngine);
        QVERIFY(stopped.isStopped());

        // Several calls at once, each on its own thread as the dispatcher runs them: each comes back
        // within its bound with the last figures, marked old.
        for (auto& answer : answers)
            callers.emplace_back([&] {
                answer =
                    call(m_table, m_context, "transfer_status", {{"provider", kDav}}).value_or(QJsonValue()).toObject();
            });
        // Meanwhile another command answers, and a request waits on the stopped drive, as a program's would.
        QVERIFY(call(m_table, m_context, "get_transfer_limits", {}).has_value());
        user = std::jthread([this] { QDir(drive()).entryList(); });
        QVERIFY2(
            QTest::qWaitFor([&] { return std::ranges::all_of(answers, [](const auto& a) { return a.has_value(); }); },
                            msecs(kStateWaitLimit)),
            "the calls to come back from a stopped engine");
        for (std::jthread& caller : callers)
            caller.join();
        for (auto& answer : answers) {
            QCOMPARE(answer->take("old"), QJsonValue(true));
            QCOMPARE(*answer, last);
        }

        // The watchdog goes on: it finds the drive hung and brings it back with a new engine, which
        // answers again.
        QTRY_VERIFY_WITH_TIMEOUT(m_watchdog->engineOf(kDav) && m_watchdog->engineOf(kDav)->pid != stoppedEngine.pid &&
                                     m_watchdog->stateOf(kDav) == std::optional<QString>("live"),
                                 msecs(kCommandWaitLimit));
        user.join();
        QTRY_COMPARE_WITH_TIMEOUT(status().value("old"), QJsonValue(false), msecs(kStateWaitLimit));
        QCOMPARE(status().value("available"), QJsonValue(true));
    }
};

HALVORA_TEST_MAIN(TestTransfers)
#include "test_transfers.moc"
