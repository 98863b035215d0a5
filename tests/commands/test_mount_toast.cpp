// The mount notification's title and picture.

#include <QDir>
#include <QTemporaryDir>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "commands/MountToast.h"

using namespace halvora::commands;
using halvora::test::writeFile;

class TestMountToast : public QObject {
    Q_OBJECT

private slots:
    void titleName_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("gdrive") << "gdrive"
                                << "Gdrive";
        QTest::newRow("onedrive") << "onedrive"
                                  << "Onedrive";
        QTest::newRow("pcloud") << "pcloud"
                                << "Pcloud";
        QTest::newRow("already upper") << "Mega"
                                       << "Mega";
        QTest::newRow("rest unchanged") << "yANDEX"
                                        << "YANDEX";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("digit first") << "1drive"
                                     << "1drive";
        QTest::newRow("full mapping, two characters") << QStringLiteral("\u00dfdrive") << "SSdrive";
        QTest::newRow("accented") << QStringLiteral("\u00e9t\u00e9") << QStringLiteral("\u00c9t\u00e9");
        QTest::newRow("outside the basic plane") << QStringLiteral("\U00010428x") << QStringLiteral("\U00010400x");
    }
    void titleName() {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QCOMPARE(toastTitleName(kind), title);
    }

    void picture_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<bool>("withCurrentDir");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("provider picture in resources")
            << QStringList{"res/icons/pcloud.png", "cwd/icons/pcloud.png", "res/icons/128x128.png"} << true
            << "res/icons/pcloud.png";
        QTest::newRow("provider picture in the source folder")
            << QStringList{"cwd/src-canopy/icons/pcloud.png", "cwd/icons/pcloud.png"} << true
            << "cwd/src-canopy/icons/pcloud.png";
        QTest::newRow("provider picture below the current directory beats the application picture")
            << QStringList{"cwd/icons/pcloud.png", "res/icons/128x128.png"} << true << "cwd/icons/pcloud.png";
        QTest::newRow("no provider picture: application picture")
            << QStringList{"res/icons/128x128.png", "res/icons/gdrive.png"} << true << "res/icons/128x128.png";
        // Windows shows no .ico in a toast: the drive icon is no picture for it.
        QTest::newRow("provider drive icon only: application picture")
            << QStringList{"res/icons/pcloud.ico", "res/icons/128x128.png"} << true << "res/icons/128x128.png";
        QTest::newRow("application picture below the current directory")
            << QStringList{"cwd/icons/128x128.png"} << true << "cwd/icons/128x128.png";
        QTest::newRow("nothing anywhere: the resource path all the same")
            << QStringList{} << true << "res/icons/128x128.png";
        QTest::newRow("no current directory: only resources")
            << QStringList{"cwd/icons/pcloud.png", "cwd/icons/128x128.png"} << false << "res/icons/128x128.png";
    }
    void picture() {
        QFETCH(QStringList, present);
        QFETCH(bool, withCurrentDir);
        QFETCH(QString, chosen);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (const QString& file : present)
            writeFile(root.filePath(file), "picture");
        const std::optional<QString> currentDir =
            withCurrentDir ? std::optional<QString>(root.filePath("cwd")) : std::nullopt;
        QCOMPARE(toastPicturePath(root.filePath("res"), currentDir, "pcloud"), root.filePath(chosen));
    }
};

HALVORA_TEST_MAIN(TestMountToast)
#include "test_mount_toast.moc"
