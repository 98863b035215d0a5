/*
 * Checks how lookupProvider splits an account id into a provider id and a region, and what
 * catalogue entry it returns for known providers. Data-driven cases cover the parsing of odd ids
 * and each provider's authorization endpoint, token endpoint and scopes. Further cases show that a
 * pCloud Europe id gets its own token host and API host, and that CatalogueSettings can replace
 * hosts and client registrations per provider. The last case checks that a build's built-in
 * registrations reach the entries unchanged and have the expected shape. Every lookup uses default
 * CatalogueSettings unless the case fills in providers itself.
 */
#include <QRegularExpression>
#include <QTest>

#include "TestEnvironment.h"
#include "auth/oauth2/ProviderCatalogue.h"

using halvora::auth::oauth2::CatalogueSettings;
using halvora::auth::oauth2::lookupProvider;
using halvora::auth::oauth2::Region;

class ProviderCatalogueTest : public QObject {
    Q_OBJECT

private slots:
    void takesAccountIdApart_data();
    void takesAccountIdApart();
    void entriesHoldPublishedEndpoints_data();
    void entriesHoldPublishedEndpoints();
    void pcloudRegionChoosesTokenHostAndApiHost();
    void hostsAndCredentialsComeFromSettings();
    void builtInCredentialsHaveRegistrationForms_data();
    void builtInCredentialsHaveRegistrationForms();
};

// The provider id is the text before the first hyphen, compared case-sensitively, so "GDrive-1"
// gives "GDrive" and no entry, and "-gdrive" gives an empty id. The region is read only from the
// exact lower-case piece right after that hyphen: "pcloud-eu" is Europe, while "pcloud-EU-1" and
// "pcloud--eu" are not. The region is parsed for any provider, so "dropbox-eu-1" also reports
// Europe.
void ProviderCatalogueTest::takesAccountIdApart_data() {
    QTest::addColumn<QString>("accountId");
    QTest::addColumn<QString>("providerId");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("europe");

    QTest::newRow("first account") << "gdrive-1"
                                   << "gdrive" << true << false;
    QTest::newRow("no hyphen") << "gdrive"
                               << "gdrive" << true << false;
    QTest::newRow("case differs") << "GDrive-1"
                                  << "GDrive" << false << false;
    QTest::newRow("no separator") << "gdrive1"
                                  << "gdrive1" << false << false;
    // mega parses to a provider id like any other but has no entry in this catalogue.
    QTest::newRow("mega has no entry") << "mega-1"
                                       << "mega" << false << false;
    QTest::newRow("onedrive timestamp") << "onedrive-1700000000000"
                                        << "onedrive" << true << false;
    QTest::newRow("dropbox") << "dropbox-1"
                             << "dropbox" << true << false;
    QTest::newRow("yandex") << "yandex-1"
                            << "yandex" << true << false;
    QTest::newRow("pcloud eu timestamp") << "pcloud-eu-1700000000000"
                                         << "pcloud" << true << true;
    QTest::newRow("pcloud eu alone") << "pcloud-eu"
                                     << "pcloud" << true << true;
    QTest::newRow("pcloud us") << "pcloud-us-1700000000000"
                               << "pcloud" << true << false;
    QTest::newRow("pcloud first") << "pcloud-1"
                                  << "pcloud" << true << false;
    QTest::newRow("region in capitals") << "pcloud-EU-1"
                                        << "pcloud" << true << false;
    QTest::newRow("empty second piece") << "pcloud--eu"
                                        << "pcloud" << true << false;
    QTest::newRow("region of another provider") << "dropbox-eu-1"
                                                << "dropbox" << true << true;
    QTest::newRow("empty id") << ""
                              << "" << false << false;
    QTest::newRow("leading hyphen") << "-gdrive"
                                    << "" << false << false;
}

// For each row with a known provider, the entry carries the same provider id that the lookup
// reports.
void ProviderCatalogueTest::takesAccountIdApart() {
    QFETCH(QString, accountId);
    QFETCH(QString, providerId);
    QFETCH(bool, known);
    QFETCH(bool, europe);

    const auto lookup = lookupProvider(accountId, CatalogueSettings());
    QCOMPARE(lookup.providerId, providerId);
    QCOMPARE(lookup.entry.has_value(), known);
    // Region is only compared with Europe, so every non-European outcome counts the same here.
    QCOMPARE(lookup.region == Region::Europe, europe);
    if (known)
        QCOMPARE(lookup.entry->providerId, providerId);
}

// The scope list is empty for dropbox, pcloud and yandex; only gdrive and onedrive carry scopes.
void ProviderCatalogueTest::entriesHoldPublishedEndpoints_data() {
    QTest::addColumn<QString>("accountId");
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("authorization");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QStringList>("scopes");

    QTest::newRow("gdrive") << "gdrive-1"
                            << "drive"
                            << "https://accounts.google.com/o/oauth2/v2/auth"
                            << "https://oauth2.googleapis.com/token"
                            << QStringList{"https://www.googleapis.com/auth/drive"};
    QTest::newRow("onedrive") << "onedrive-1"
                              << "onedrive"
                              << "https://login.microsoftonline.com/common/oauth2/v2.0/authorize"
                              << "https://login.microsoftonline.com/common/oauth2/v2.0/token"
                              << QStringList{"Files.ReadWrite.All", "offline_access"};
    QTest::newRow("dropbox") << "dropbox-1"
                             << "dropbox"
                             << "https://www.dropbox.com/oauth2/authorize"
                             << "https://api.dropboxapi.com/oauth2/token" << QStringList{};
    QTest::newRow("pcloud") << "pcloud-1"
                            << "pcloud"
                            << "https://my.pcloud.com/oauth2/authorize"
                            << "https://api.pcloud.com/oauth2_token" << QStringList{};
    QTest::newRow("yandex") << "yandex-1"
                            << "yandex"
                            << "https://oauth.yandex.com/authorize"
                            << "https://oauth.yandex.com/token" << QStringList{};
}

// apiHostname is empty in all of these rows. A host is set only for pCloud's European region, as
// the next case shows.
void ProviderCatalogueTest::entriesHoldPublishedEndpoints() {
    QFETCH(QString, accountId);
    QFETCH(QString, backend);
    QFETCH(QString, authorization);
    QFETCH(QString, token);
    QFETCH(QStringList, scopes);

    const auto entry = lookupProvider(accountId, CatalogueSettings()).entry;
    QVERIFY(entry);
    QCOMPARE(entry->backendName, backend);
    QCOMPARE(entry->authorizationEndpoint.toString(), authorization);
    QCOMPARE(entry->tokenEndpoint.toString(), token);
    QCOMPARE(entry->scopes, scopes);
    QVERIFY(entry->apiHostname.isEmpty());
}

// Only the token endpoint and the API host follow the region. A "pcloud-us" id gets the same token
// endpoint as a plain "pcloud-1" and no API host.
void ProviderCatalogueTest::pcloudRegionChoosesTokenHostAndApiHost() {
    const auto europe = lookupProvider(QStringLiteral("pcloud-eu-1700000000000"), CatalogueSettings()).entry;
    QVERIFY(europe);
    QCOMPARE(europe->tokenEndpoint.toString(), QStringLiteral("https://eapi.pcloud.com/oauth2_token"));
    QCOMPARE(europe->apiHostname, QStringLiteral("eapi.pcloud.com"));
    // Both regions sign in on the same page.
    QCOMPARE(europe->authorizationEndpoint.toString(), QStringLiteral("https://my.pcloud.com/oauth2/authorize"));

    const auto us = lookupProvider(QStringLiteral("pcloud-us-1700000000000"), CatalogueSettings()).entry;
    QVERIFY(us);
    QCOMPARE(us->tokenEndpoint.toString(), QStringLiteral("https://api.pcloud.com/oauth2_token"));
    QVERIFY(us->apiHostname.isEmpty());
}

void ProviderCatalogueTest::hostsAndCredentialsComeFromSettings() {
    CatalogueSettings settings;
    settings.providers["gdrive"].tokenBase = QUrl(QStringLiteral("http://127.0.0.1:18080"));
    settings.providers["pcloud"].europeApiBase = QUrl(QStringLiteral("http://127.0.0.1:18081"));
    // A secret containing quotes must reach the entry as it is, with no escaping at this stage.
    settings.providers["gdrive"].registration = {QStringLiteral("test-id"), QStringLiteral("test \"secret\"")};
    settings.providers["onedrive"].registration = {QStringLiteral("onedrive-test-id"),
                                                   QStringLiteral("onedrive-test-secret")};

    const auto google = lookupProvider(QStringLiteral("gdrive-1"), settings).entry;
    QVERIFY(google);
    QCOMPARE(google->tokenEndpoint.toString(), QStringLiteral("http://127.0.0.1:18080/token"));
    QCOMPARE(google->clientId, QStringLiteral("test-id"));
    QCOMPARE(google->clientSecret, QStringLiteral("test \"secret\""));

    // OneDrive's registration comes from its own settings entry, separate from gdrive's.
    const auto onedrive = lookupProvider(QStringLiteral("onedrive-1"), settings).entry;
    QVERIFY(onedrive);
    QCOMPARE(onedrive->clientId, QStringLiteral("onedrive-test-id"));
    QCOMPARE(onedrive->clientSecret, QStringLiteral("onedrive-test-secret"));

    const auto pcloud = lookupProvider(QStringLiteral("pcloud-eu-1"), settings).entry;
    QVERIFY(pcloud);
    QCOMPARE(pcloud->tokenEndpoint.toString(), QStringLiteral("http://127.0.0.1:18081/oauth2_token"));
    QCOMPARE(pcloud->apiHostname, QStringLiteral("127.0.0.1"));
}

// Each row holds the pattern a built-in id and secret must match. The patterns are checked only
// when the build has an id at all.
void ProviderCatalogueTest::builtInCredentialsHaveRegistrationForms_data() {
    QTest::addColumn<QString>("accountId");
    QTest::addColumn<QString>("idForm");
    QTest::addColumn<QString>("secretForm");

    QTest::newRow("gdrive") << "gdrive-1"
                            << R"(\d{12}-[a-z0-9]{32}\.apps\.googleusercontent\.com)"
                            << "GOCSPX-[A-Za-z0-9-]{28}";
    QTest::newRow("onedrive") << "onedrive-1"
                              << "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"
                              // A confidential client's secret: rclone cannot refresh without one.
                              << "[A-Za-z0-9~._-]{30,}";
    QTest::newRow("dropbox") << "dropbox-1"
                             << "[a-z0-9]{15}"
                             << "[a-z0-9]{15}";
    QTest::newRow("pcloud") << "pcloud-1"
                            << "[A-Za-z0-9]{11}"
                            << "[A-Za-z0-9]{28}";
    QTest::newRow("yandex") << "yandex-1"
                            << "[0-9a-f]{32}"
                            << "[0-9a-f]{32}";
}

void ProviderCatalogueTest::builtInCredentialsHaveRegistrationForms() {
    QFETCH(QString, accountId);
    QFETCH(QString, idForm);
    QFETCH(QString, secretForm);

    // The registrations this build was configured with reach the entries unchanged. A build without
    // one (the default) has neither id nor secret: it signs in under the engine's registration.
    const auto entry = lookupProvider(accountId, CatalogueSettings()).entry;
    QVERIFY(entry);
    const auto builtIn = CatalogueSettings::builtInCredentials(entry->providerId);
    QCOMPARE(entry->clientId, builtIn.id);
    QCOMPARE(entry->clientSecret, builtIn.secret);
    // An empty id requires an empty secret, so a registration with a secret but no id fails the
    // case.
    if (entry->clientId.isEmpty()) {
        QCOMPARE(entry->clientSecret, QString());
        return;
    }
    // anchoredPattern makes the whole value match, so a value that starts in the right shape but
    // has trailing text fails.
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(idForm)).match(entry->clientId).hasMatch(),
             qPrintable(entry->clientId));
    QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(secretForm)).match(entry->clientSecret).hasMatch(),
             qPrintable(entry->clientSecret));
}

HALVORA_TEST_MAIN(ProviderCatalogueTest)
#include "test_provider_catalogue.moc"
