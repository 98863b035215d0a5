// The core's provider table against what must agree with it: the page's table, the icons shipped
// beside the application, the account-id type that names a row, and the code that reads each
// provider's engine quirks from its row.

#include <chrono>

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "auth/oauth2/EngineSignIn.h"
#include "auth/oauth2/ProviderCatalogue.h"
#include "vfs/AccountId.h"
#include "vfs/Providers.h"
#include "vfs/rclone/EngineErrors.h"
#include "vfs/rclone/EngineInfo.h"

using namespace halvora;

namespace {

const QString kSourceRoot = QStringLiteral(QT_TESTCASE_SOURCEDIR "/..");

struct PageRow {
    QString id;
    QString name;
    QString kind;
    /// Whether the row offers data regions to choose from.
    bool regions = false;
};

// The rows of the page's table, in its order: id, name and kind stand first in each.
QList<PageRow> pageRows() {
    const QString source = QString::fromUtf8(test::readFile(kSourceRoot + QStringLiteral("/ui/src/lib/providers.ts")));
    static const QRegularExpression row(QStringLiteral(R"(id: '([^']*)',\s*name: '([^']*)',\s*kind: '([^']*)')"));
    QList<PageRow> rows;
    QList<qsizetype> starts;
    for (const QRegularExpressionMatch& match : row.globalMatch(source)) {
        rows.append({match.captured(1), match.captured(2), match.captured(3)});
        starts.append(match.capturedStart());
    }
    // A row's text runs up to the next row's id (the last one's to the end of the file).
    starts.append(source.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows[i].regions = source.mid(starts[i], starts[i + 1] - starts[i]).contains(u"regions:");
    return rows;
}

} // namespace

class TestProviderTable : public QObject {
    Q_OBJECT

private slots:
    void agreesWithThePage() {
        const QList<PageRow> page = pageRows();
        QCOMPARE(page.size(), qsizetype(vfs::providers().size()));
        for (qsizetype i = 0; i < page.size(); ++i) {
            const vfs::Provider& provider = vfs::providers()[size_t(i)];
            QCOMPARE(provider.id.toString(), page[i].id);
            QCOMPARE(provider.label.toString(), page[i].name);
            // The page sends a browser provider to start_auth and the others to their own form.
            QCOMPARE(provider.browserSignIn.has_value(), page[i].kind == QLatin1String("web"));
            // The page lets a card choose the data region of a provider whose core row has a second one.
            QCOMPARE(page[i].regions, provider.browserSignIn && !provider.browserSignIn->europeTokenEndpoint.isEmpty());
        }
    }

    void everyProviderHasItsIcons() {
        for (const vfs::Provider& provider : vfs::providers()) {
            for (const char* suffix : {".ico", ".png"}) {
                const QString icon =
                    kSourceRoot + QStringLiteral("/icons/") + provider.id.toString() + QLatin1String(suffix);
                QVERIFY2(QFileInfo(icon).isFile(), qPrintable(icon));
            }
        }
    }

    void endpointsAreHttps() {
        for (const vfs::Provider& provider : vfs::providers()) {
            if (!provider.browserSignIn)
                continue;
            const vfs::BrowserSignIn& signIn = *provider.browserSignIn;
            QList<QStringView> endpoints{signIn.authorizationEndpoint, signIn.tokenEndpoint};
            if (!signIn.europeTokenEndpoint.isEmpty())
                endpoints << signIn.europeTokenEndpoint;
            // A provider signed in through the browser can be asked who signed in.
            QVERIFY2(provider.accountLookup, qPrintable(provider.id.toString()));
            endpoints << provider.accountLookup->endpoint;
            for (const QStringView endpoint : endpoints) {
                const QUrl url(endpoint.toString());
                QVERIFY2(url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty() &&
                             !url.path().isEmpty(),
                         qPrintable(endpoint.toString()));
            }
        }
    }

    void accountIdNamesItsRow() {
        const auto europe = vfs::AccountId::parse(QStringLiteral("pcloud-eu-1700000000000"));
        QVERIFY(europe);
        QCOMPARE(europe->text, QStringLiteral("pcloud-eu-1700000000000"));
        QCOMPARE(europe->providerId, QStringLiteral("pcloud"));
        QCOMPARE(europe->region, vfs::Region::Europe);
        QVERIFY(vfs::findProvider(europe->providerId));

        // Taking apart works on any text; parsing refuses what breaks the rule with the rule's text.
        QCOMPARE(vfs::AccountId::split(QStringLiteral("-gdrive")).providerId, QString());
        QCOMPARE(vfs::AccountId::parse(QStringLiteral("-gdrive")).error(),
                 vfs::invalidAccountIdText(QStringLiteral("-gdrive")));
        QVERIFY(!vfs::findProvider(u"GDrive"));
    }

    // Each provider's engine quirks, as the code that acts on them sees them: the entry that its
    // sign-in is refused with in the engine's log, whether the engine's sign-in gives a blob with
    // the API host, whether a sign-in looks the drive up, and whether an engine without its backend
    // is refused.
    void quirksReachTheirUsers_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("refusedEntry");
        QTest::addColumn<bool>("blob");
        QTest::addColumn<bool>("driveLookup");
        QTest::addColumn<QString>("withoutBackend");
        const QString withoutBackend =
            "The installed rclone (v1.60.1) has no %1 support. Install rclone from rclone.org, then connect again.";
        QTest::newRow("gdrive") << "gdrive"
                                << "2026/12/17 10:00:00 ERROR : a.txt: googleapi: Error 401: Invalid Credentials"
                                << false << false << QString();
        QTest::newRow("onedrive") << "onedrive" << QString() << false << true << QString();
        QTest::newRow("dropbox") << "dropbox" << QString() << false << false << QString();
        QTest::newRow("mega") << "mega" << QString() << false << false << withoutBackend.arg("Mega");
        QTest::newRow("pcloud") << "pcloud" << QString() << true << false << QString();
        QTest::newRow("yandex") << "yandex" << QString() << false << false << QString();
    }
    void quirksReachTheirUsers() {
        QFETCH(QString, id);
        QFETCH(QString, refusedEntry);
        QFETCH(bool, blob);
        QFETCH(bool, driveLookup);
        QFETCH(QString, withoutBackend);
        const vfs::Provider* provider = vfs::findProvider(id);
        QVERIFY(provider);
        QCOMPARE(vfs::findProviderOfBackend(provider->backend), provider);

        // A single refusal reaches a limit of one; an entry of another kind never counts.
        const QStringView refusal = provider->engine.unauthorizedLogText;
        QCOMPARE(!refusal.isEmpty() && refusedEntry.contains(refusal), !refusedEntry.isEmpty());
        const QDateTime readAt(QDate(2026, 12, 17), QTime(10, 0));
        if (!refusedEntry.isEmpty())
            QVERIFY(vfs::rclone::UnauthorizedCounter(1, std::chrono::seconds(60)).add(refusedEntry, readAt));
        QVERIFY(!vfs::rclone::UnauthorizedCounter(1, std::chrono::seconds(60))
                     .add(QStringLiteral("2026/12/17 10:00:00 ERROR : a.txt: Error 401 Unauthorized"), readAt));

        const QString backend = provider->backend.toString();
        QCOMPARE(auth::oauth2::engineSignInUsesBlob(backend), blob);
        QCOMPARE(auth::oauth2::engineSignInArguments(backend).contains(QStringLiteral("e30")), blob);

        const auto lookup = auth::oauth2::lookupProvider(id + QStringLiteral("-1"), auth::oauth2::CatalogueSettings());
        QCOMPARE(lookup.entry.has_value(), provider->browserSignIn.has_value());
        QCOMPARE(lookup.entry && lookup.entry->driveInRemote, driveLookup);

        // An engine of a supported version that has no backend but the local disk.
        QTemporaryDir dir(test::testRoot() + QStringLiteral("/case-XXXXXX"));
        const QString engine = dir.filePath(QStringLiteral("rclone"));
        test::writeScript(engine, "if [ \"$1\" = version ]; then echo 'rclone v1.60.1'; exit 0; fi\n"
                                  "printf 'All rclone backends:\\n\\n  local        Local Disk\\n'\n");
        vfs::rclone::EngineInfoCache cache;
        const auto usable = vfs::rclone::checkEngine(engine, provider, cache);
        QCOMPARE(usable ? QString() : usable.error(), withoutBackend);
        QVERIFY(vfs::rclone::checkEngine(engine, nullptr, cache));
    }
};

HALVORA_TEST_MAIN(TestProviderTable)
#include "test_provider_table.moc"
