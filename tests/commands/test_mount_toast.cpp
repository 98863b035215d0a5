// The mount notification's title and picture.

#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "commands/MountToast.h"

using namespace halvora::commands;
using halvora::test::writeFile;

// Covers toastTitleName, which turns a provider kind into the word in the notification's title,
// and toastPicturePath, which picks the picture file for that notification.
class TestMountToast : public QObject {
    Q_OBJECT

private slots:
    // Only the first character is changed, and it is upper-cased with Unicode's full mapping, so
    // "ß" becomes two letters ("SS"). A first character outside the basic plane is stored as a
    // surrogate pair and is still upper-cased as one character. The rest is left as it is, so
    // "yANDEX" gives "YANDEX", and empty or digit-first kinds come back unchanged.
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

    // Each present file is written below a fresh temporary folder. resourceDir is joined to that
    // folder, and so is the expected path. The rows show the order of the search:
    // icons/<kind>.png, then icons/128x128.png, and a .ico never counts.
    void picture_data() {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("resourceDir"); // below the test's folder, "" for none, or as given when relative
        QTest::addColumn<QString>("chosen");      // below the test's folder; "" for no picture
        QTest::newRow("provider picture in resources")
            << QStringList{"res/icons/pcloud.png", "res/icons/128x128.png"} << "res"
            << "res/icons/pcloud.png";
        QTest::newRow("no provider picture: application picture")
            << QStringList{"res/icons/128x128.png", "res/icons/gdrive.png"} << "res"
            << "res/icons/128x128.png";
        // Windows shows no .ico in a toast: the drive icon is no picture for it.
        QTest::newRow("provider drive icon only: application picture")
            << QStringList{"res/icons/pcloud.ico", "res/icons/128x128.png"} << "res"
            << "res/icons/128x128.png";
        // The application picture's path is returned even when no such file exists, so that file's
        // presence is not checked.
        QTest::newRow("nothing anywhere: the resource path all the same") << QStringList{} << "res"
                                                                          << "res/icons/128x128.png";
        // Pictures below the current directory, which anyone may have put there, are never shown.
        QTest::newRow("pictures below the current directory are passed over")
            << QStringList{"res/icons/128x128.png"} << "res"
            << "res/icons/128x128.png";
        // With an empty or relative resource directory, the function returns an empty string
        // instead of a path.
        QTest::newRow("unknown resource directory: no picture") << QStringList{} << ""
                                                                << "";
        QTest::newRow("relative resource directory: no picture") << QStringList{} << "."
                                                                 << "";
    }
    void picture() {
        QFETCH(QStringList, present);
        QFETCH(QString, resourceDir);
        QFETCH(QString, chosen);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        for (const QString& file : present)
            writeFile(root.filePath(file), "picture");
        // Every picture, planted in the current directory where the search once looked.
        for (const char* planted :
             {"icons/pcloud.png", "icons/128x128.png", "src-canopy/icons/pcloud.png", "src-canopy/icons/128x128.png"})
            writeFile(root.filePath(QStringLiteral("cwd/") + QLatin1String(planted)), "planted");
        // The current directory is shared by the whole process. The guard below puts it back even
        // when a QCOMPARE returns early, so later tests do not run inside this row's temporary
        // folder.
        const QString before = QDir::currentPath();
        // The planted copies are below cwd, while every expected path is below root. A search that
        // read the current directory would therefore fail the rows that expect a picture.
        QVERIFY(QDir::setCurrent(root.filePath("cwd")));
        const auto restore = qScopeGuard([&before] { QDir::setCurrent(before); });

        // "" and "." are passed unchanged so that the refusal of an unknown or relative directory
        // is exercised. Any other value is made absolute under root.
        const QString resources =
            resourceDir.isEmpty() || resourceDir == "." ? resourceDir : root.filePath(resourceDir);
        QCOMPARE(toastPicturePath(resources, "pcloud"), chosen.isEmpty() ? QString() : root.filePath(chosen));
    }
};

HALVORA_TEST_MAIN(TestMountToast)
#include "test_mount_toast.moc"
