// What the installed engine is and can do: read from its own answers, once per engine file.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "vfs/rclone/EngineInfo.h"

using namespace halvora;
using vfs::rclone::EngineInfoCache;

namespace {

// A stand-in engine that answers "version" with the given first line and counts its runs.
QByteArray engineOfVersion(const QByteArray& firstLine, const QString& runsFile, const QByteArray& backends) {
    // Every launch appends one "run" line to the runs file. With "version" the script prints the
    // given first line plus an os line. Otherwise it prints a backend listing between the header
    // and the help footer; the backends text is spliced in raw, so a "\\n" in it becomes a newline
    // only through printf.
    return "echo run >> '" + runsFile.toUtf8() + "'\nif [ \"$1\" = version ]; then echo '" + firstLine +
           "'; echo '- os/version: test'; exit 0; fi\nprintf 'All rclone backends:\\n\\n" + backends +
           "\\nTo see more info about a particular backend use:\\n  rclone help backend <name>\\n'\n";
}

int runs(const QString& runsFile) {
    // Each launch writes exactly one "run" line, so counting the word gives the number of
    // launches.
    return int(test::readFile(runsFile).count("run"));
}

} // namespace

class EngineInfoTest : public QObject {
    Q_OBJECT

private slots:
    // An engine built with a -DEV suffix and followed by os lines still yields only the version
    // token of its first line, while empty output yields an empty string.
    void versionAndBackendsAreRead_data() {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QString>("version");
        QTest::newRow("Debian's") << QByteArray("rclone v1.60.1-DEV\n- os/version: debian 12\n") << "v1.60.1-DEV";
        QTest::newRow("release") << QByteArray("rclone v1.68.2\n") << "v1.68.2";
        QTest::newRow("nothing") << QByteArray() << "";
    }
    void versionAndBackendsAreRead() {
        QFETCH(QByteArray, output);
        QFETCH(QString, version);
        QCOMPARE(vfs::rclone::engineVersionFrom(output), version);
    }

    // Depends on the engine installed at /usr/bin/rclone being v1.60.1-DEV. The header words "All
    // rclone backends" must not be taken for a backend named "rclone", and that build lists no
    // mega.
    void backendsOfTheRealEngine() {
        QTemporaryDir dir(test::testRoot() + QStringLiteral("/case-XXXXXX"));
        EngineInfoCache cache;
        const auto info = cache.get(QStringLiteral("/usr/bin/rclone"));
        QVERIFY2(info, qPrintable(info.error()));
        QCOMPARE(info->version, QStringLiteral("v1.60.1-DEV"));
        for (const char* backend : {"drive", "onedrive", "dropbox", "pcloud", "yandex", "local"})
            QVERIFY2(info->backends.contains(QLatin1String(backend)), backend);
        QVERIFY(!info->backends.contains(QStringLiteral("mega")));
        QVERIFY(!info->backends.contains(QStringLiteral("rclone")));
    }

    void versionsAreCompared_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("atLeast160"); // 1 yes, 0 no, -1 unknown
        QTest::newRow("1.60.1") << "v1.60.1-DEV" << 1;
        QTest::newRow("1.60.0") << "v1.60.0" << 1;
        QTest::newRow("1.59.2") << "v1.59.2" << 0;
        // Parts are compared as numbers, so 100 counts above 60 here where a text comparison would
        // put "100" below "60".
        QTest::newRow("1.100") << "v1.100.0" << 1;
        QTest::newRow("2.0") << "v2.0.0" << 1;
        QTest::newRow("0.99") << "v0.99" << 0;
        QTest::newRow("unreadable") << "DEV" << -1;
    }
    void versionsAreCompared() {
        QFETCH(QString, version);
        QFETCH(int, atLeast160);
        const std::optional<bool> found = vfs::rclone::isVersionAtLeast(version, 1, 60);
        // An empty optional, as for "DEV" with no numbers in it, maps to -1 so all three outcomes
        // fit one int column.
        QCOMPARE(found ? int(*found) : -1, atLeast160);
    }

    // The cache answers for the same file, and reads again when the file was replaced in place.
    void cacheIsKeyedOnTheEngineFile() {
        QTemporaryDir dir(test::testRoot() + QStringLiteral("/case-XXXXXX"));
        const QString engine = dir.filePath(QStringLiteral("rclone"));
        const QString runsFile = dir.filePath(QStringLiteral("runs"));
        test::writeScript(engine, engineOfVersion("rclone v1.60.1", runsFile, "  drive        Google Drive"));
        EngineInfoCache cache;
        auto info = cache.get(engine);
        QVERIFY2(info, qPrintable(info.error()));
        QCOMPARE(info->version, QStringLiteral("v1.60.1"));
        QCOMPARE(info->backends, QStringList{QStringLiteral("drive")});
        // Reading one engine takes two launches, one for "version" and one for the backend
        // listing; the count staying at 2 after the later get and checkEngine calls shows they
        // answer from the cache.
        QCOMPARE(runs(runsFile), 2);
        QVERIFY(cache.get(engine));
        QCOMPARE(runs(runsFile), 2);
        // Without a provider, checkEngine asks for no backend and succeeds.
        QVERIFY(vfs::rclone::checkEngine(engine, nullptr, cache));
        QCOMPARE(vfs::rclone::checkEngine(engine, vfs::findProvider(u"mega"), cache).error(),
                 QStringLiteral("The installed rclone (v1.60.1) has no Mega support. Install rclone from rclone.org, "
                                "then connect again."));
        QCOMPARE(runs(runsFile), 2);

        // Replaced in place by a newer engine with Mega.
        test::writeScript(
            engine, engineOfVersion("rclone v1.68.0", runsFile, "  drive        Google Drive\\n  mega         Mega"));
        // The new version and backends show the cache does not keep its old answer for a file
        // written anew at the same path.
        info = cache.get(engine);
        QVERIFY2(info, qPrintable(info.error()));
        QCOMPARE(info->version, QStringLiteral("v1.68.0"));
        QCOMPARE(info->backends, (QStringList{QStringLiteral("drive"), QStringLiteral("mega")}));
        QVERIFY(vfs::rclone::checkEngine(engine, vfs::findProvider(u"mega"), cache));

        // An engine that cannot be read is an error for engine_info, and blocks nothing.
        const QString missing = dir.filePath(QStringLiteral("none"));
        const auto unread = cache.get(missing);
        QVERIFY(!unread);
        QVERIFY2(unread.error().startsWith(QStringLiteral("Could not read the installed rclone's version: ")),
                 qPrintable(unread.error()));
        // A failed read is reported by get, yet checkEngine still lets Mega through rather than
        // blocking it.
        QVERIFY(vfs::rclone::checkEngine(missing, vfs::findProvider(u"mega"), cache));
    }
};

HALVORA_TEST_MAIN(EngineInfoTest)
#include "test_engine_info.moc"
