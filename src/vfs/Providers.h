#pragma once

#include <optional>
#include <span>

#include <QString>
#include <QStringView>

namespace halvora::vfs {

/// How a provider is signed in through the browser, as the provider publishes it.
struct BrowserSignIn {
    /// The company that signs the provider's users in ("Google"), as the page after a sign-in names it.
    QStringView company;
    /// The OAuth 2.0 authorization endpoint.
    QStringView authorizationEndpoint;
    /// The token endpoint; of the default region where the provider has two.
    QStringView tokenEndpoint;
    /// The token endpoint of the European region, on the API host that the engine is told to talk to
    /// for such accounts. Empty for a provider with one region.
    QStringView europeTokenEndpoint = {};
    /// The scopes asked for, separated by single spaces; may be empty.
    QStringView scopes = {};
    /// Whether a registration must have a client secret: the engine refreshes a remote without one by
    /// sending a secret of its own next to our client id, which this provider refuses.
    bool needsClientSecret = false;
};

/// How a provider is asked who signed in, with the new access token: the answer is a JSON object, and
/// each field is a dotted path into it ("user.emailAddress").
struct AccountLookup {
    /// The published endpoint, query included; for a provider with an API host per account, its path
    /// and query count on that host.
    QStringView endpoint;
    /// The account's stable id: it never changes, whatever the user renames.
    QStringView idField;
    /// What the user knows the account by: an e-mail address or a display name.
    QStringView nameField;
    /// A POST without body instead of a GET.
    bool post = false;
    /// The endpoint lies on the API host of the account (pCloud's region), not on a fixed host.
    bool onAccountHost = false;
    /// The scheme of the Authorization header.
    QStringView authScheme = u"Bearer";
};

/// What the engine needs, or does, differently for one provider. Everything here is read from the
/// provider's row: no code elsewhere asks which provider an account belongs to.
struct EngineQuirks {
    /// The text by which the engine's log marks the provider's refusal of an account's token (an HTTP
    /// 401); empty where the log does not tell one apart. Several within a short time mean the
    /// sign-in is gone.
    QStringView unauthorizedLogText = {};
    /// The engine's own sign-in must hand the token over in its blob form: only that keeps the API host
    /// that the provider names in its redirect (pCloud's region), which the account's remote then gets.
    bool signInBlob = false;
    /// The engine refuses the remote without the account's drive id and type (OneDrive): a sign-in
    /// looks the drive up, and the drive's answer also says who signed in.
    bool driveInRemote = false;
    /// Engine builds may come without this backend (Mega's): it is checked before the account is
    /// connected or mounted, so that the user hears why instead of the engine's own failure.
    bool backendMayBeMissing = false;
};

/// One provider of the application. Its drive icon is icons/<id>.ico and its toast picture
/// icons/<id>.png. The application's registration with a provider signed in through the browser is
/// a setting of the build (cmake/ClientCredentials.cmake), looked up by id.
struct Provider {
    /// The text before the first "-" of its account ids.
    QStringView id;
    /// The product's name, as drive labels and notices show it.
    QStringView label;
    /// The engine backend that serves it: the "type" of an account's remote.
    QStringView backend;
    /// None for a provider connected with e-mail address and password (Mega).
    std::optional<BrowserSignIn> browserSignIn = std::nullopt;
    /// How a browser sign-in asks who signed in; none for a provider without one.
    std::optional<AccountLookup> accountLookup = std::nullopt;
    EngineQuirks engine = {};
};

/// Every provider, in the page's order.
std::span<const Provider> providers();

/// The provider with exactly this id; none for another text.
const Provider* findProvider(QStringView id);

/// The provider that the engine backend of this name serves; none for another text.
const Provider* findProviderOfBackend(QStringView backend);

} // namespace halvora::vfs
