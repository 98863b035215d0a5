// Where the application finds its resources: an installed copy's share/halvora beside its bin folder,
// else the folder of the executable (a build folder); and which engine it takes when none is shipped.

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include "TestFiles.h"
#include "platform/Paths.h"

using namespace halvora::platform;
using halvora::test::writeFile;

class ResourceDirTest : public QObject {
    Q_OBJECT

private slots:
    void resourceFolder_data();
    void resourceFolder();
    void dashboardBesideTheCore_data();
    void dashboardBesideTheCore();
    void developmentEngineIsAbsolute_data();
    void developmentEngineIsAbsolute();
};

void ResourceDirTest::resourceFolder_data() {
    QTest::addColumn<QString>("executableDir");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");

    QTest::newRow("installed under a prefix")
        << "usr/bin" << QStringList{"usr/share/halvora/icons"} << QStringList{} << "usr/share/halvora";
    QTest::newRow("the dashboard installed under a prefix")
        << "usr/lib/halvora" << QStringList{"usr/share/halvora/icons"} << QStringList{} << "usr/share/halvora";
    QTest::newRow("a lib/halvora folder without the share folder")
        << "opt/lib/halvora" << QStringList{"opt/lib/share/halvora"} << QStringList{} << "opt/lib/halvora";
    QTest::newRow("build folder") << "build/src/main" << QStringList{"build/src/main/icons"} << QStringList{}
                                  << "build/src/main";
    // Other programs' data beside a bin folder is no reason to look anywhere but the executable's folder.
    QTest::newRow("a share folder without halvora")
        << "opt/bin" << QStringList{"opt/share/other"} << QStringList{} << "opt/bin";
    QTest::newRow("share/halvora is a file")
        << "local/bin" << QStringList{"local/share"} << QStringList{"local/share/halvora"} << "local/bin";
}

void ResourceDirTest::resourceFolder() {
    QFETCH(QString, executableDir);
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir base(root.path());
    QVERIFY(base.mkpath(executableDir));
    for (const QString& folder : folders)
        QVERIFY(base.mkpath(folder));
    for (const QString& file : files)
        writeFile(base.filePath(file), "not a folder");

    QCOMPARE(resourceDirFor(base.filePath(executableDir)), base.filePath(expected));
}

void ResourceDirTest::dashboardBesideTheCore_data() {
    QTest::addColumn<QString>("coreDir");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");
    QTest::newRow("installed") << "usr/bin" << QStringList{"usr/lib/halvora/halvora-dashboard", "usr/bin/halvora-dashboard"}
                               << "usr/lib/halvora/halvora-dashboard";
    QTest::newRow("a build folder") << "build/src/main" << QStringList{"build/src/main/halvora-dashboard"}
                                    << "build/src/main/halvora-dashboard";
    // A bin folder without the installed dashboard: only the core's own folder is looked at.
    QTest::newRow("a bin folder of a build") << "tree/bin" << QStringList{"tree/bin/halvora-dashboard"}
                                             << "tree/bin/halvora-dashboard";
}

void ResourceDirTest::dashboardBesideTheCore() {
    QFETCH(QString, coreDir);
    QFETCH(QStringList, files);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir base(root.path());
    QVERIFY(base.mkpath(coreDir));
    for (const QString& file : files)
        writeFile(base.filePath(file), "#!/bin/sh\n");
    // One in the current folder and one on the search path are never taken.
    const QString current = QDir::currentPath();
    const QByteArray path = qgetenv("PATH");
    const auto restore = qScopeGuard([&path, &current] {
        qputenv("PATH", path);
        QDir::setCurrent(current);
    });
    writeFile(base.filePath("cwd/halvora-dashboard"), "#!/bin/sh\n");
    QVERIFY(QDir::setCurrent(base.filePath("cwd")));
    qputenv("PATH", base.filePath("cwd").toLocal8Bit());
    QCOMPARE(dashboardPathFor(base.filePath(coreDir)), base.filePath(expected));
}

void ResourceDirTest::developmentEngineIsAbsolute_data() {
    // The search path's entries: relative as given, "<abs>/..." below the test's folder.
    QTest::addColumn<QStringList>("searchPath");
    QTest::addColumn<QString>("expected");
    QTest::newRow("the current folder") << QStringList{"."} << "/usr/bin/rclone";
    QTest::newRow("an empty entry") << QStringList{"", ""} << "/usr/bin/rclone";
    QTest::newRow("a folder below the current one") << QStringList{"bin", "./bin"} << "/usr/bin/rclone";
    QTest::newRow("an absolute folder after relative ones")
        << QStringList{".", "bin", "<abs>/empty", "<abs>/tools"} << "<abs>/tools/rclone";
    QTest::newRow("no search path") << QStringList{} << "/usr/bin/rclone";
}

void ResourceDirTest::developmentEngineIsAbsolute() {
    QFETCH(QStringList, searchPath);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QDir base(root.path());
    // Engines that another user put in the folder Halvora is started from, and one of the system's.
    for (const char* engine : {"cwd/rclone", "cwd/bin/rclone", "tools/rclone"}) {
        const QString file = base.filePath(QString::fromLatin1(engine));
        writeFile(file, "#!/bin/sh\n");
        QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QVERIFY(base.mkpath("empty"));
    searchPath.replaceInStrings("<abs>", root.path());
    expected.replace("<abs>", root.path());
    // A build configured with a development engine takes that one before any search.
    const QString configured = configuredDevelopmentEngine();

    const QByteArray path = qgetenv("PATH");
    const QString current = QDir::currentPath();
    const auto restore = qScopeGuard([&path, &current] {
        qputenv("PATH", path);
        QDir::setCurrent(current);
    });
    QVERIFY(QDir::setCurrent(base.filePath("cwd")));
    qputenv("PATH", searchPath.join(QDir::listSeparator()).toLocal8Bit());
    QCOMPARE(developmentEnginePath(), configured.isEmpty() ? expected : configured);
    QCOMPARE(findOnSearchPath("rclone", searchPath.join(QDir::listSeparator())),
             expected.startsWith(root.path()) ? expected : QString());
}

QTEST_GUILESS_MAIN(ResourceDirTest)
#include "test_resource_dir.moc"
