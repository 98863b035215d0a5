// The core's provider table against what must agree with it: the page's table, the icons shipped
// beside the application, and the account-id type that names a row.

#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include "TestEnvironment.h"
#include "TestFiles.h"
#include "vfs/AccountId.h"
#include "vfs/Providers.h"

using namespace halvora;

namespace {

const QString kSourceRoot = QStringLiteral(QT_TESTCASE_SOURCEDIR "/..");

struct PageRow {
    QString id;
    QString name;
    QString kind;
};

// The rows of the page's table, in its order: id, name and kind stand first in each.
QList<PageRow> pageRows() {
    const QString source = QString::fromUtf8(test::readFile(kSourceRoot + QStringLiteral("/ui/src/lib/providers.ts")));
    static const QRegularExpression row(QStringLiteral(R"(id: '([^']*)',\s*name: '([^']*)',\s*kind: '([^']*)')"));
    QList<PageRow> rows;
    for (const QRegularExpressionMatch& match : row.globalMatch(source))
        rows.append({match.captured(1), match.captured(2), match.captured(3)});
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
};

HALVORA_TEST_MAIN(TestProviderTable)
#include "test_provider_table.moc"
