#include "vfs/Providers.h"

#include <array>

namespace halvora::vfs {

namespace {

// The one place that knows the providers. The page has its own table (ui/src/lib/providers.ts) and
// the build its list of registrations (cmake/ClientCredentials.cmake).
// Each row: id, label, engine backend, then for a browser sign-in the authorization host and path,
// the token host and path, the European API host, the scopes, and whether a registration needs a
// client secret.
constexpr std::array kProviders{
    Provider{u"gdrive", u"Google Drive", u"drive",
             BrowserSignIn{u"https://accounts.google.com",
                           u"/o/oauth2/v2/auth",
                           u"https://oauth2.googleapis.com",
                           u"/token",
                           {},
                           u"https://www.googleapis.com/auth/drive",
                           false}},
    Provider{u"onedrive", u"OneDrive", u"onedrive",
             BrowserSignIn{u"https://login.microsoftonline.com",
                           u"/common/oauth2/v2.0/authorize",
                           u"https://login.microsoftonline.com",
                           u"/common/oauth2/v2.0/token",
                           {},
                           u"Files.ReadWrite.All offline_access",
                           true}},
    Provider{u"dropbox", u"Dropbox", u"dropbox",
             BrowserSignIn{u"https://www.dropbox.com",
                           u"/oauth2/authorize",
                           u"https://api.dropboxapi.com",
                           u"/oauth2/token",
                           {},
                           {},
                           false}},
    Provider{u"mega", u"Mega", u"mega", std::nullopt},
    // The token host is the API host of the United States region, the default one.
    Provider{u"pcloud", u"pCloud", u"pcloud",
             BrowserSignIn{u"https://my.pcloud.com",
                           u"/oauth2/authorize",
                           u"https://api.pcloud.com",
                           u"/oauth2_token",
                           u"https://eapi.pcloud.com",
                           {},
                           false}},
    Provider{u"yandex", u"Yandex Disk", u"yandex",
             BrowserSignIn{
                 u"https://oauth.yandex.com", u"/authorize", u"https://oauth.yandex.com", u"/token", {}, {}, false}},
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
