#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QUrl>

namespace halvora::oauth2 {

/// The application's registration with one provider.
struct ClientCredentials {
    QString id;
    /// Empty for a public client without secret.
    QString secret;
};

/// Where the providers are reached and under which registrations. The defaults are the providers'
/// published hosts and the credentials compiled into this build; tests point the hosts at
/// 127.0.0.1. Each host is a base URL: scheme, host and, where it is not the scheme's, port.
struct CatalogueSettings {
    QUrl googleAuthorizationBase{QStringLiteral("https://accounts.google.com")};
    QUrl googleTokenBase{QStringLiteral("https://oauth2.googleapis.com")};
    QUrl microsoftIdentityBase{QStringLiteral("https://login.microsoftonline.com")};
    QUrl dropboxWebBase{QStringLiteral("https://www.dropbox.com")};
    QUrl dropboxApiBase{QStringLiteral("https://api.dropboxapi.com")};
    QUrl pcloudWebBase{QStringLiteral("https://my.pcloud.com")};
    /// pCloud's API host of the United States region, the default one.
    QUrl pcloudApiBase{QStringLiteral("https://api.pcloud.com")};
    /// pCloud's API host of the European region. Its host name is also what the engine is told to
    /// talk to for such accounts.
    QUrl pcloudEuropeApiBase{QStringLiteral("https://eapi.pcloud.com")};
    QUrl yandexOAuthBase{QStringLiteral("https://oauth.yandex.com")};

    ClientCredentials gdrive = builtInCredentials(QStringLiteral("gdrive"));
    ClientCredentials onedrive = builtInCredentials(QStringLiteral("onedrive"));
    ClientCredentials dropbox = builtInCredentials(QStringLiteral("dropbox"));
    ClientCredentials pcloud = builtInCredentials(QStringLiteral("pcloud"));
    ClientCredentials yandex = builtInCredentials(QStringLiteral("yandex"));

    /// The credentials this build was configured with (HALVORA_<PROVIDER>_CLIENT_ID and
    /// HALVORA_<PROVIDER>_CLIENT_SECRET); empty for a provider the catalogue does not know.
    static ClientCredentials builtInCredentials(const QString& providerId);
};

/// The data region of an account. Only pCloud has accounts outside the default region.
enum class Region {
    Default,
    Europe,
};

/// What the application needs to know about a provider connected through the browser.
struct ProviderEntry {
    QString providerId;
    /// The engine backend that serves the provider: the "type" of the account's remote.
    QString backendName;
    QString clientId;
    /// Empty for a public client.
    QString clientSecret;
    QUrl authorizationEndpoint;
    /// Already chosen for the account's region.
    QUrl tokenEndpoint;
    /// Requested scopes; sent joined by single spaces.
    QStringList scopes;
    /// The API host the engine must talk to for this account, when it is not the backend's default
    /// (pCloud's European region); empty otherwise.
    QString apiHostname;
};

/// An account id taken apart.
struct ProviderLookup {
    /// The text before the first "-", or the whole id when it has none.
    QString providerId;
    /// The provider's entry, or nothing when the provider is not connected through the browser.
    std::optional<ProviderEntry> entry;
    Region region = Region::Default;
};

/// Takes an account id apart ("pcloud-eu-1700000000000": pCloud, European region) and finds its
/// provider among Google Drive, OneDrive, Dropbox, pCloud and Yandex Disk (compared exactly).
/// The account belongs to the European region when its second "-"-separated piece is exactly "eu".
ProviderLookup lookupProvider(const QString& accountId, const CatalogueSettings& settings);

} // namespace halvora::oauth2
