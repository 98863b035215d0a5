// The settings file: every key takes a good value, a bad one is ignored with a warning that names it
// and keeps the product's value, and keys of other versions are left alone.

#include <functional>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "commands/SettingsFile.h"

using namespace halvora;
using commands::AppSettings;

namespace {

// One key of the file, a good value for it (none is the product's), and where it lands.
struct Field {
    QString path;
    double value;
    std::function<double(const AppSettings&)> read;
    bool whole = true;
};

double ms(std::chrono::milliseconds value) {
    return double(value.count());
}

const std::vector<Field>& fields() {
    using S = const AppSettings&;
    static const std::vector<Field> all{
        {"dashboardLinger", 700, [](S s) { return ms(s.dashboardLinger); }},
        {"handOverWait", 800, [](S s) { return ms(s.handOverWait); }},
        {"dashboardAnswerWait", 90, [](S s) { return ms(s.dashboardAnswerWait); }},
        {"trayWait", 300, [](S s) { return ms(s.trayWait); }},
        {"systemCheckInterval", 400, [](S s) { return ms(s.systemCheckInterval); }},
        {"transferPollInterval", 150, [](S s) { return ms(s.transferPollInterval); }},
        {"watchdog.hangCheckInterval", 101, [](S s) { return ms(s.watchdog.hangCheckInterval); }},
        {"watchdog.hangTimeout", 102, [](S s) { return ms(s.watchdog.hangTimeout); }},
        // The drives are looked at with the very time the mounts look with.
        {"watchdog.probeTimeout", 103, [](S s) { return ms(s.mount.probeTimeout); }},
        {"watchdog.firstRestartDelay", 104, [](S s) { return ms(s.watchdog.firstRestartDelay); }},
        {"watchdog.maxRestartDelay", 105, [](S s) { return ms(s.watchdog.maxRestartDelay); }},
        {"watchdog.healthyReset", 106, [](S s) { return ms(s.watchdog.healthyReset); }},
        {"watchdog.maxRestartAttempts", 2, [](S s) { return double(s.watchdog.maxRestartAttempts); }},
        {"watchdog.unauthorizedLimit", 5, [](S s) { return double(s.watchdog.unauthorizedLimit); }},
        {"watchdog.unauthorizedWindow", 107, [](S s) { return ms(s.watchdog.unauthorizedWindow); }},
        {"watchdog.spaceCheckInterval", 108, [](S s) { return ms(s.watchdog.spaceCheckInterval); }},
        {"watchdog.stallGrace", 109, [](S s) { return ms(s.watchdog.stallGrace); }},
        {"watchdog.stallFreeBytes", 4096, [](S s) { return double(s.watchdog.stallFreeBytes); }},
        {"watchdog.cacheRebalanceQuiet", 110, [](S s) { return ms(s.watchdog.cacheRebalanceQuiet); }},
        {"watchdog.cacheRebalanceWait", 111, [](S s) { return ms(s.watchdog.cacheRebalanceWait); }},
        {"watchdog.cacheRebalanceSlack", 0.5, [](S s) { return s.watchdog.cacheRebalanceSlack; }, false},
        // The drives are mounted with the very limits that the watchdog checks them against.
        {"watchdog.cacheLimit.minimumReserve", 1 << 24, [](S s) { return double(s.mount.cacheLimit.minimumReserve); }},
        {"watchdog.cacheLimit.reserveShare", 0.25, [](S s) { return s.mount.cacheLimit.reserveShare; }, false},
        {"watchdog.cacheLimit.floor", 1 << 20, [](S s) { return double(s.mount.cacheLimit.floor); }},
        {"watchdog.cacheLimit.cap", 1 << 30, [](S s) { return double(s.mount.cacheLimit.cap); }},
    };
    return all;
}

// Sets a dotted path in an object of objects.
void put(QJsonObject& object, const QStringList& path, const QJsonValue& value) {
    if (path.size() == 1) {
        object.insert(path.front(), value);
        return;
    }
    QJsonObject inner = object.value(path.front()).toObject();
    put(inner, path.mid(1), value);
    object.insert(path.front(), inner);
}

QByteArray textOf(const QJsonObject& object) {
    return QJsonDocument(object).toJson();
}

QStringList apply(const QByteArray& text, AppSettings& settings) {
    return commands::applySettingsText(text, QStringLiteral("/config/settings.json"), settings);
}

} // namespace

class TestSettingsFile : public QObject {
    Q_OBJECT

private slots:
    // Every key at once, with the keys of another version around them.
    void everyKeyTakesItsValue() {
        QJsonObject file{{"transfers", QJsonObject{{"parallel", 4}}}, {"comment", "mine"}};
        for (const Field& field : fields())
            put(file, field.path.split(u'.'), field.value);
        put(file, {"watchdog", "fuseControlDir"}, "/run/fusectl/");
        put(file, {"watchdog", "newerKey"}, 1);
        put(file, {"watchdog", "cacheLimit", "newerKey"}, 1);

        AppSettings settings;
        const QStringList warnings = apply(textOf(file), settings);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
        const AppSettings defaults;
        for (const Field& field : fields()) {
            QVERIFY2(field.read(defaults) != field.value, qPrintable(field.path + " has the product's value"));
            QVERIFY2(field.read(settings) == field.value, qPrintable(field.path));
        }
        QCOMPARE(settings.watchdog.fuseControlDir, QStringLiteral("/run/fusectl"));
    }

    // Each key with values it cannot take: the one value is ignored with a warning that names it, and
    // the rest of the file is still read.
    void badValueIsIgnoredWithAWarning() {
        const QList<QJsonValue> badForAll{QJsonValue("120"), QJsonValue(-1),    QJsonValue(true),
                                          QJsonValue(),      QJsonValue(1e300), QJsonValue(QJsonArray{1})};
        const AppSettings defaults;
        for (const Field& field : fields()) {
            QList<QJsonValue> bad = badForAll;
            if (field.whole)
                bad << QJsonValue(2.5);
            if (field.path.endsWith("Share"))
                bad << QJsonValue(1.5);
            if (field.read(defaults) >= 1 && field.whole && !field.path.contains("cacheLimit") &&
                !field.path.endsWith("Bytes"))
                bad << QJsonValue(0);
            for (const QJsonValue& value : bad) {
                QJsonObject file;
                put(file, field.path.split(u'.'), value);
                // A good value beside it: the file is still read.
                const Field& other = field.path == fields().front().path ? fields().back() : fields().front();
                put(file, other.path.split(u'.'), other.value);
                const QString row = field.path + " = " + QString::fromUtf8(textOf(file));

                AppSettings settings;
                const QStringList warnings = apply(textOf(file), settings);
                QVERIFY2(warnings.size() == 1, qPrintable(row + "\n" + warnings.join(u'\n')));
                QVERIFY2(
                    warnings.front().contains("/config/settings.json: \"" + field.path + "\" is ignored: it must be"),
                    qPrintable(warnings.front()));
                QVERIFY2(field.read(settings) == field.read(defaults), qPrintable(row));
                QVERIFY2(other.read(settings) == other.value, qPrintable(row));
            }
        }
    }

    // What is not an object of settings where one belongs: ignored as a whole, with one warning.
    void fileOrGroupOfTheWrongShape_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("warning");
        QTest::newRow("not JSON") << QByteArray("{\"dashboardLinger\": 5") << "/config/settings.json is ignored";
        QTest::newRow("empty") << QByteArray("") << "/config/settings.json is ignored";
        QTest::newRow("a list") << QByteArray("[{\"dashboardLinger\": 5}]") << "/config/settings.json is ignored";
        QTest::newRow("watchdog not an object")
            << QByteArray("{\"watchdog\": [1], \"trayWait\": 5}") << "\"watchdog\" is ignored: it must be an object";
        QTest::newRow("cache limit not an object")
            << QByteArray("{\"watchdog\": {\"cacheLimit\": 7, \"hangTimeout\": 5}, \"trayWait\": 5}")
            << "\"watchdog.cacheLimit\" is ignored: it must be an object";
        QTest::newRow("fuse control folder relative")
            << QByteArray("{\"watchdog\": {\"fuseControlDir\": \"fusectl\"}, \"trayWait\": 5}")
            << "\"watchdog.fuseControlDir\" is ignored: it must be an absolute path";
    }
    void fileOrGroupOfTheWrongShape() {
        QFETCH(QByteArray, text);
        QFETCH(QString, warning);
        AppSettings settings;
        const QStringList warnings = apply(text, settings);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.front().contains(warning), qPrintable(warnings.front()));
        const AppSettings defaults;
        QCOMPARE(settings.watchdog.fuseControlDir, defaults.watchdog.fuseControlDir);
        QCOMPARE(settings.mount.cacheLimit.cap, defaults.mount.cacheLimit.cap);
        // Beside a group of the wrong shape, the rest of the file counts.
        if (text.contains("trayWait"))
            QCOMPARE(settings.trayWait, std::chrono::milliseconds(5));
        if (text.contains("hangTimeout"))
            QCOMPARE(settings.watchdog.hangTimeout, std::chrono::milliseconds(5));
    }

    // The file itself: none changes nothing; one that cannot be read is named; it is never written.
    void readingTheFile() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("settings.json");
        AppSettings settings;
        QCOMPARE(commands::applySettingsFile(path, settings), QStringList());
        QCOMPARE(settings.dashboardLinger, AppSettings().dashboardLinger);

        const QByteArray text = "{\"dashboardLinger\": 250, \"unknown\": {\"kept\": [1, 2]}}";
        test::writeFile(path, text);
        QCOMPARE(commands::applySettingsFile(path, settings), QStringList());
        QCOMPARE(settings.dashboardLinger, std::chrono::milliseconds(250));
        QCOMPARE(test::readFile(path), text);

        QVERIFY(QDir().mkpath(dir.filePath("folder.json")));
        const QStringList warnings = commands::applySettingsFile(dir.filePath("folder.json"), settings);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.front().contains("could not be read"), qPrintable(warnings.front()));
    }

    // A change made in the window sets its keys and keeps every other key, the user's own included,
    // and the file stays its owner's; a file that is no JSON object is never replaced.
    void writingKeys() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("config/settings.json");
        QVERIFY(commands::writeSettingsValues(path, {{"uploadLimit", 2.5}, {"downloadLimit", QJsonValue()}}));
        QCOMPARE(QJsonDocument::fromJson(test::readFile(path)).object(), (QJsonObject{{"uploadLimit", 2.5}}));
        QCOMPARE(QFile::permissions(path),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

        test::writeFile(path, "{\"dashboardLinger\": 250, \"uploadLimit\": 2.5, \"mine\": {\"kept\": [1, 2]}}");
        QVERIFY(commands::writeSettingsValues(path, {{"uploadLimit", QJsonValue()}, {"downloadLimit", 4}}));
        QCOMPARE(QJsonDocument::fromJson(test::readFile(path)).object(),
                 (QJsonObject{{"dashboardLinger", 250},
                              {"mine", QJsonObject{{"kept", QJsonArray{1, 2}}}},
                              {"downloadLimit", 4}}));
        AppSettings settings;
        QCOMPARE(commands::applySettingsFile(path, settings), QStringList());
        QCOMPARE(settings.dashboardLinger, std::chrono::milliseconds(250));

        const QByteArray broken = "{\"dashboardLinger\": 25";
        test::writeFile(path, broken);
        const auto refused = commands::writeSettingsValues(path, {{"uploadLimit", 1}});
        QVERIFY(!refused);
        QVERIFY2(refused.error().contains("is not a JSON object"), qPrintable(refused.error()));
        QCOMPARE(test::readFile(path), broken);
    }
};

HALVORA_TEST_MAIN(TestSettingsFile)

#include "test_settings_file.moc"
