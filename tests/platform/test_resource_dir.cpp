// Where the application finds its resources: an installed copy's share/halvora beside its bin folder,
// else the folder of the executable (a build folder).

#include <QDir>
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
};

void ResourceDirTest::resourceFolder_data() {
    QTest::addColumn<QString>("executableDir");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("expected");

    QTest::newRow("installed under a prefix")
        << "usr/bin" << QStringList{"usr/share/halvora/icons"} << QStringList{} << "usr/share/halvora";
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

QTEST_GUILESS_MAIN(ResourceDirTest)
#include "test_resource_dir.moc"
