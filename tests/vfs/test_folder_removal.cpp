// Removals stay strictly below their base folder: never the base itself, nothing beside or above it,
// not through ".." nor through a link. The unsent-files move relies on it for the engine's caches.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "vfs/rclone/FolderRemoval.h"
#include "vfs/rclone/UnsentFiles.h"

using namespace halvora;

class FolderRemovalTest : public QObject {
    Q_OBJECT

private slots:
    void onlyStrictlyBelowBaseIsRemoved_data() {
        QTest::addColumn<QString>("relative"); // to the cache base
        QTest::addColumn<bool>("removed");
        QTest::newRow("an account's folder") << "acct" << true;
        QTest::newRow("deeper") << "acct/sub" << true;
        QTest::newRow("the base itself") << "" << false;
        QTest::newRow("the base with a dot") << "." << false;
        QTest::newRow("the base through dot dot") << "acct/.." << false;
        QTest::newRow("beside the base") << "../beside" << false;
        QTest::newRow("above the base") << ".." << false;
        QTest::newRow("a name that starts like the base") << "../base-other" << false;
        QTest::newRow("a link out of the base") << "link" << false;
    }
    void onlyStrictlyBelowBaseIsRemoved() {
        QFETCH(QString, relative);
        QFETCH(bool, removed);
        QTemporaryDir dir(test::testRoot() + QStringLiteral("/case-XXXXXX"));
        const QString base = dir.filePath(QStringLiteral("base"));
        for (const char* file : {"base/acct/sub/f", "base/other/f", "beside/f", "base-other/f"})
            test::writeFile(dir.filePath(QString::fromLatin1(file)), "x");
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("beside")), dir.filePath(QStringLiteral("base/link"))));

        const QString target = relative.isEmpty() ? base : base + QLatin1Char('/') + relative;
        QCOMPARE(vfs::rclone::isStrictlyBelow(base, target), removed);
        QCOMPARE(vfs::rclone::removeFolderBelow(base, target), removed);
        QCOMPARE(QFileInfo::exists(target), !removed);
        // Whatever happened, the base and everything beside the target are still there.
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("base/other/f"))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("beside/f"))));
        QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("base-other/f"))));
    }

    // An account folder that is the cache base (the file name of an empty id) keeps every other
    // account's files that were not uploaded yet.
    void unsentMoveNeverRemovesTheCacheBase() {
        QTemporaryDir dir(test::testRoot() + QStringLiteral("/case-XXXXXX"));
        const QString base = dir.filePath(QStringLiteral("engine-cache"));
        test::writeFile(base + QStringLiteral("/other/vfsMeta/other/pending.txt"), R"({"Size":1,"Dirty":true})");
        test::writeFile(base + QStringLiteral("/other/vfs/other/pending.txt"), "p");
        const vfs::rclone::UnsentFiles result = vfs::rclone::moveUnsentFiles(base, dir.filePath(QStringLiteral("Unsent")), base);
        Q_UNUSED(result);
        QVERIFY(QFileInfo::exists(base));
        QVERIFY(QFileInfo::exists(base + QStringLiteral("/other/vfs/other/pending.txt")));
    }

    // The account's folder of unsent files holds its files alone: only its owner may enter it, whether
    // the move makes it or it was left open by an earlier version.
    void unsentFolderIsPrivate_data() {
        QTest::addColumn<bool>("existsOpen");
        QTest::newRow("made by the move") << false;
        QTest::newRow("made earlier, open to others") << true;
    }
    void unsentFolderIsPrivate() {
        QFETCH(bool, existsOpen);
        QTemporaryDir dir(test::testRoot() + QStringLiteral("/case-XXXXXX"));
        const QString base = dir.filePath(QStringLiteral("engine-cache"));
        const QString cache = base + QStringLiteral("/acct");
        test::writeFile(cache + QStringLiteral("/vfsMeta/acct/docs/pending.txt"),
                        R"({"Size":1,"Rs":[{"Pos":0,"Size":1}],"Dirty":true})");
        test::writeFile(cache + QStringLiteral("/vfs/acct/docs/pending.txt"), "p");
        const QString target = dir.filePath(QStringLiteral("Unsent/acct"));
        const QFile::Permissions open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                        QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        if (existsOpen) {
            QVERIFY(QDir().mkpath(target));
            QVERIFY(QFile::setPermissions(target, open));
        }
        const mode_t before = ::umask(022);
        const vfs::rclone::UnsentFiles result = vfs::rclone::moveUnsentFiles(cache, target, base);
        ::umask(before);
        QVERIFY(result.left.isEmpty());
        QCOMPARE(result.moved.size(), 1);
        QCOMPARE(test::readFile(target + QStringLiteral("/docs/pending.txt")), QByteArray("p"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0700));
    }
};

HALVORA_TEST_MAIN(FolderRemovalTest)
#include "test_folder_removal.moc"
