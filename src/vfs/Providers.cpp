#include "vfs/Providers.h"

#include <array>

namespace halvora::vfs {

namespace {

// The one place that knows the providers. The page has its own table (ui/src/lib/providers.ts) and
// the build its list of registrations (cmake/ClientCredentials.cmake).
constexpr std::array kProviders{
    Provider{.id = u"gdrive",
             .label = u"Google Drive",
             .backend = u"drive",
             .browserSignIn = BrowserSignIn{.company = u"Google",
                                            .authorizationHost = u"https://accounts.google.com",
                                            .authorizationPath = u"/o/oauth2/v2/auth",
                                            .tokenHost = u"https://oauth2.googleapis.com",
                                            .tokenPath = u"/token",
                                            .europeApiHost = {},
                                            .scopes = u"https://www.googleapis.com/auth/drive",
                                            .needsClientSecret = false}},
    Provider{.id = u"onedrive",
             .label = u"OneDrive",
             .backend = u"onedrive",
             .browserSignIn = BrowserSignIn{.company = u"Microsoft",
                                            .authorizationHost = u"https://login.microsoftonline.com",
                                            .authorizationPath = u"/common/oauth2/v2.0/authorize",
                                            .tokenHost = u"https://login.microsoftonline.com",
                                            .tokenPath = u"/common/oauth2/v2.0/token",
                                            .europeApiHost = {},
                                            .scopes = u"Files.ReadWrite.All offline_access",
                                            .needsClientSecret = true}},
    Provider{.id = u"dropbox",
             .label = u"Dropbox",
             .backend = u"dropbox",
             .browserSignIn = BrowserSignIn{.company = u"Dropbox",
                                            .authorizationHost = u"https://www.dropbox.com",
                                            .authorizationPath = u"/oauth2/authorize",
                                            .tokenHost = u"https://api.dropboxapi.com",
                                            .tokenPath = u"/oauth2/token",
                                            .europeApiHost = {},
                                            .scopes = {},
                                            .needsClientSecret = false}},
    Provider{.id = u"mega", .label = u"Mega", .backend = u"mega", .browserSignIn = std::nullopt},
    // The token host is the API host of the United States region, the default one.
    Provider{.id = u"pcloud",
             .label = u"pCloud",
             .backend = u"pcloud",
             .browserSignIn = BrowserSignIn{.company = u"pCloud",
                                            .authorizationHost = u"https://my.pcloud.com",
                                            .authorizationPath = u"/oauth2/authorize",
                                            .tokenHost = u"https://api.pcloud.com",
                                            .tokenPath = u"/oauth2_token",
                                            .europeApiHost = u"https://eapi.pcloud.com",
                                            .scopes = {},
                                            .needsClientSecret = false}},
    Provider{.id = u"yandex",
             .label = u"Yandex Disk",
             .backend = u"yandex",
             .browserSignIn = BrowserSignIn{.company = u"Yandex",
                                            .authorizationHost = u"https://oauth.yandex.com",
                                            .authorizationPath = u"/authorize",
                                            .tokenHost = u"https://oauth.yandex.com",
                                            .tokenPath = u"/token",
                                            .europeApiHost = {},
                                            .scopes = {},
                                            .needsClientSecret = false}},
};

} // namespace

std::span<const Provider> providers() {
    return kProviders;
}

const Provider* findProvider(QStringView id) {
    for (const Provider& provider : kProviders) {
        if (provider.id == id)
            return &provider;
    }
    return nullptr;
}

} // namespace halvora::vfs
