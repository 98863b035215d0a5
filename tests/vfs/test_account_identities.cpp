// The store of who signed in to each account: a small file of the owner's only beside the engine's
// configuration, always replaced as a whole.

#include <filesystem>

#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "TestResults.h"
#include "vfs/rclone/AccountIdentities.h"

using namespace halvora;
using vfs::rclone::AccountIdentities;
using vfs::rclone::AccountIdentity;
using Found = std::optional<AccountIdentity>;

namespace {

ino_t inodeOf(const QString& path) {
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

class AccountIdentitiesTest : public QObject {
    Q_OBJECT

private slots:
    void keepsFindsAndForgets() {
        QTemporaryDir dir(test::testRoot() + QStringLiteral("/case-XXXXXX"));
        const AccountIdentities store = AccountIdentities::besideConfig(dir.filePath(QStringLiteral("rclone.conf")));
        QCOMPARE(QFileInfo(store.path()).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QCOMPARE(store.find(QStringLiteral("gdrive-1")).value(), Found());
        // Forgetting an account that was never kept writes nothing.
        QVERIFY(store.remove(QStringLiteral("gdrive-1")));
        QVERIFY(!QFileInfo::exists(store.path()));

        const AccountIdentity alice{QStringLiteral("0123"), QStringLiteral("alice@example.com")};
        const AccountIdentity bob{QStringLiteral("0999"), QString()};
        QVERIFY(store.put(QStringLiteral("gdrive-1"), alice));
        QVERIFY(store.put(QStringLiteral("gdrive-2"), bob));
        QCOMPARE(store.find(QStringLiteral("gdrive-1")).value(), Found(alice));
        QCOMPARE(store.find(QStringLiteral("gdrive-2")).value(), Found(bob));

        QVERIFY(store.put(QStringLiteral("gdrive-1"), bob));
        QCOMPARE(store.find(QStringLiteral("gdrive-1")).value(), Found(bob));
        QVERIFY(store.remove(QStringLiteral("gdrive-1")));
        QCOMPARE(store.find(QStringLiteral("gdrive-1")).value(), Found());
        QCOMPARE(store.find(QStringLiteral("gdrive-2")).value(), Found(bob));
    }

    // Each write replaces the file by a new one moved in (a reader sees the old content or the new,
    // never half of it), which is the owner's only even where the old file was readable by all; a
    // damaged file keeps no identity and is replaced.
    void fileIsReplacedAndPrivate() {
        QTemporaryDir dir(test::testRoot() + QStringLiteral("/case-XXXXXX"));
        const AccountIdentities store = AccountIdentities::besideConfig(dir.filePath(QStringLiteral("rclone.conf")));
        test::writeFile(store.path(), "{\"gdrive-1\": {\"id\": \"0123\", \"na");
        QFile::setPermissions(store.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        QCOMPARE(store.find(QStringLiteral("gdrive-1")).value(), Found());

        const ino_t before = inodeOf(store.path());
        const AccountIdentity alice{QStringLiteral("0123"), QStringLiteral("alice@example.com")};
        QVERIFY(store.put(QStringLiteral("gdrive-1"), alice));
        QVERIFY(inodeOf(store.path()) != before);
        QCOMPARE(std::filesystem::status(store.path().toStdString()).permissions(),
                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        QCOMPARE(store.find(QStringLiteral("gdrive-1")).value(), Found(alice));

        const ino_t kept = inodeOf(store.path());
        QVERIFY(store.remove(QStringLiteral("gdrive-1")));
        QVERIFY(inodeOf(store.path()) != kept);
        // Nothing but the file and its lock file is left beside the configuration.
        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.removeAll(QFileInfo(store.path()).fileName() + QStringLiteral(".lock"));
        QCOMPARE(left, QStringList{QFileInfo(store.path()).fileName()});
    }
};

HALVORA_TEST_MAIN(AccountIdentitiesTest)
#include "test_account_identities.moc"
