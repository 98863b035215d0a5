#include "auth/oauth2/ProviderCatalogue.h"

#include "auth/oauth2/BuiltInCredentials.h"

namespace halvora::oauth2 {

namespace {

QUrl endpoint(const QUrl& base, const QString& path) {
    QUrl url = base;
    url.setPath(path);
    return url;
}

} // namespace

ClientCredentials CatalogueSettings::builtInCredentials(const QString& providerId) {
    // The values come from the build's configuration, so that a packager sets the registrations
    // without touching the source.
    if (providerId == QLatin1String("gdrive"))
        return {QStringLiteral(HALVORA_GDRIVE_CLIENT_ID), QStringLiteral(HALVORA_GDRIVE_CLIENT_SECRET)};
    if (providerId == QLatin1String("onedrive"))
        return {QStringLiteral(HALVORA_ONEDRIVE_CLIENT_ID), QStringLiteral(HALVORA_ONEDRIVE_CLIENT_SECRET)};
    if (providerId == QLatin1String("dropbox"))
        return {QStringLiteral(HALVORA_DROPBOX_CLIENT_ID), QStringLiteral(HALVORA_DROPBOX_CLIENT_SECRET)};
    if (providerId == QLatin1String("pcloud"))
        return {QStringLiteral(HALVORA_PCLOUD_CLIENT_ID), QStringLiteral(HALVORA_PCLOUD_CLIENT_SECRET)};
    if (providerId == QLatin1String("yandex"))
        return {QStringLiteral(HALVORA_YANDEX_CLIENT_ID), QStringLiteral(HALVORA_YANDEX_CLIENT_SECRET)};
    return {};
}

ProviderLookup lookupProvider(const QString& accountId, const CatalogueSettings& settings) {
    const QStringList pieces = accountId.split(QLatin1Char('-'));
    ProviderLookup lookup;
    lookup.providerId = pieces.first();
    lookup.region = pieces.size() > 1 && pieces[1] == QLatin1String("eu") ? Region::Europe : Region::Default;

    const QString& id = lookup.providerId;
    if (id == QLatin1String("gdrive")) {
        lookup.entry = ProviderEntry{id,
                                     QStringLiteral("drive"),
                                     settings.gdrive.id,
                                     settings.gdrive.secret,
                                     endpoint(settings.googleAuthorizationBase, QStringLiteral("/o/oauth2/v2/auth")),
                                     endpoint(settings.googleTokenBase, QStringLiteral("/token")),
                                     {QStringLiteral("https://www.googleapis.com/auth/drive")},
                                     {}};
    } else if (id == QLatin1String("onedrive")) {
        lookup.entry =
            ProviderEntry{id,
                          QStringLiteral("onedrive"),
                          settings.onedrive.id,
                          settings.onedrive.secret,
                          endpoint(settings.microsoftIdentityBase, QStringLiteral("/common/oauth2/v2.0/authorize")),
                          endpoint(settings.microsoftIdentityBase, QStringLiteral("/common/oauth2/v2.0/token")),
                          {QStringLiteral("Files.ReadWrite.All"), QStringLiteral("offline_access")},
                          {}};
    } else if (id == QLatin1String("dropbox")) {
        lookup.entry = ProviderEntry{id,
                                     QStringLiteral("dropbox"),
                                     settings.dropbox.id,
                                     settings.dropbox.secret,
                                     endpoint(settings.dropboxWebBase, QStringLiteral("/oauth2/authorize")),
                                     endpoint(settings.dropboxApiBase, QStringLiteral("/oauth2/token")),
                                     {},
                                     {}};
    } else if (id == QLatin1String("pcloud")) {
        const bool europe = lookup.region == Region::Europe;
        const QUrl& api = europe ? settings.pcloudEuropeApiBase : settings.pcloudApiBase;
        lookup.entry = ProviderEntry{id,
                                     QStringLiteral("pcloud"),
                                     settings.pcloud.id,
                                     settings.pcloud.secret,
                                     endpoint(settings.pcloudWebBase, QStringLiteral("/oauth2/authorize")),
                                     endpoint(api, QStringLiteral("/oauth2_token")),
                                     {},
                                     europe ? settings.pcloudEuropeApiBase.host() : QString()};
    } else if (id == QLatin1String("yandex")) {
        lookup.entry = ProviderEntry{id,
                                     QStringLiteral("yandex"),
                                     settings.yandex.id,
                                     settings.yandex.secret,
                                     endpoint(settings.yandexOAuthBase, QStringLiteral("/authorize")),
                                     endpoint(settings.yandexOAuthBase, QStringLiteral("/token")),
                                     {},
                                     {}};
    }
    return lookup;
}

} // namespace halvora::oauth2
