#include "vfs/Providers.h"

#include <array>

namespace halvora::vfs {

namespace {

// The one place that knows the providers. The page has its own table (ui/src/lib/providers.ts) and
// the build its list of registrations (cmake/ClientCredentials.cmake).
// A row: id, label, engine backend and, for a browser sign-in: the signing company, the authorization
// and token endpoints, the European region's token endpoint, the scopes, whether a secret is needed;
// then how the provider is asked who signed in: endpoint, stable id field, name field, POST, whether
// the endpoint is on the account's API host, the Authorization scheme; last, what the engine needs
// or does differently for it.
constexpr std::array kProviders{
    Provider{u"gdrive", u"Google Drive", u"drive",
             BrowserSignIn{u"Google",
                           u"https://accounts.google.com/o/oauth2/v2/auth",
                           u"https://oauth2.googleapis.com/token",
                           {},
                           u"https://www.googleapis.com/auth/drive"},
             AccountLookup{u"https://www.googleapis.com/drive/v3/about?fields=user", u"user.permissionId",
                           u"user.emailAddress"},
             EngineQuirks{.unauthorizedLogText = u"googleapi: Error 401"}},
    Provider{u"onedrive", u"OneDrive", u"onedrive",
             BrowserSignIn{u"Microsoft",
                           u"https://login.microsoftonline.com/common/oauth2/v2.0/authorize",
                           u"https://login.microsoftonline.com/common/oauth2/v2.0/token",
                           {},
                           u"Files.ReadWrite.All offline_access",
                           true},
             // The drive of the signed-in user, which the hand-off needs anyway: "/me" needs a
             // permission that the registrations do not ask for.
             AccountLookup{u"https://graph.microsoft.com/v1.0/me/drive", u"owner.user.id", u"owner.user.displayName"},
             EngineQuirks{.driveInRemote = true}},
    Provider{u"dropbox", u"Dropbox", u"dropbox",
             BrowserSignIn{u"Dropbox", u"https://www.dropbox.com/oauth2/authorize",
                           u"https://api.dropboxapi.com/oauth2/token"},
             AccountLookup{u"https://api.dropboxapi.com/2/users/get_current_account", u"account_id", u"email", true}},
    Provider{u"mega", u"Mega", u"mega", std::nullopt, std::nullopt, EngineQuirks{.backendMayBeMissing = true}},
    // The default region's API host is the United States one.
    Provider{u"pcloud", u"pCloud", u"pcloud",
             BrowserSignIn{u"pCloud", u"https://my.pcloud.com/oauth2/authorize", u"https://api.pcloud.com/oauth2_token",
                           u"https://eapi.pcloud.com/oauth2_token"},
             AccountLookup{u"https://api.pcloud.com/userinfo", u"userid", u"email", false, true},
             EngineQuirks{.signInBlob = true}},
    Provider{
        u"yandex", u"Yandex Disk", u"yandex",
        BrowserSignIn{u"Yandex", u"https://oauth.yandex.com/authorize", u"https://oauth.yandex.com/token"},
        AccountLookup{u"https://cloud-api.yandex.net/v1/disk", u"user.uid", u"user.login", false, false, u"OAuth"}},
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

const Provider* findProviderOfBackend(QStringView backend) {
    for (const Provider& provider : kProviders) {
        if (provider.backend == backend)
            return &provider;
    }
    return nullptr;
}

} // namespace halvora::vfs
