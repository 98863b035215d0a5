#include "commands/SignInCommands.h"

#include "commands/DriveRecord.h"
#include "vfs/AccountId.h"
#include "vfs/Providers.h"
#include "vfs/rclone/EngineInfo.h"

namespace halvora::commands {

SignInSettings signInSettings(const AppSettings& settings) {
    return {.catalogue = settings.catalogue,
            .flow = {},
            .engine = {},
            .markers = settings.secureStore,
            .graph = settings.graph};
}

std::expected<QString, QString> startAuth(const CommandContext& context, DriverAccess& driver, const QString& accountId,
                                          const SignInSettings& settings) {
    const auth::oauth2::ProviderLookup provider = auth::oauth2::lookupProvider(accountId, settings.catalogue);
    if (!provider.entry)
        return std::unexpected(QStringLiteral("Unsupported OAuth provider: ") + provider.providerId);
    // A known provider does not make the rest of the id safe as a remote name.
    if (auto id = vfs::AccountId::parse(accountId); !id)
        return std::unexpected(id.error());

    const auth::oauth2::ProviderEntry& entry = *provider.entry;
    // Who signed in goes into the account's record, under the lock that every writer of the records takes.
    const auto keepIdentity = [records = accountRecordsOf(*context.settings)](
                                  const QString& account, const std::optional<vfs::rclone::AccountIdentity>& identity) {
        return records.keepIdentity(account, identity);
    };
    // The engine refreshes a section whose secret is empty with a secret of its own next to our id,
    // which such a provider refuses from a public client: the registration could never keep a drive.
    // An entry is only found for a provider of the table that signs in through the browser.
    const vfs::Provider& row = *vfs::findProvider(entry.providerId);
    if (row.browserSignIn->needsClientSecret && !entry.clientId.isEmpty() && entry.clientSecret.isEmpty())
        return std::unexpected(
            QStringLiteral("This build's %1 registration has no client secret; rclone cannot refresh its tokens.")
                .arg(row.label));

    const auth::oauth2::UrlOpener openInBrowser = [&context](const QUrl& url) -> std::expected<void, QString> {
        if (!context.app)
            return std::unexpected(QStringLiteral("Could not open the default browser."));
        return context.app->openUrl(url);
    };
    if (entry.clientId.isEmpty()) {
        const QString enginePath = context.driver ? context.driver->enginePath() : QString();
        if (auto usable = vfs::rclone::checkEngine(enginePath, vfs::findProvider(entry.providerId)); !usable)
            return std::unexpected(usable.error());
        const auto token =
            auth::oauth2::authorizeThroughEngine(enginePath, entry.backendName, openInBrowser, settings.engine);
        if (!token)
            return std::unexpected(token.error());
        if (auto handed = auth::oauth2::handOffEngineToken(accountId, entry, *token,
                                                     {driver, settings.markers, settings.graph, keepIdentity});
            !handed)
            return std::unexpected(handed.error());
        return QStringLiteral("Authenticated successfully");
    }

    const auto tokens = auth::oauth2::authorizeAccount(*provider.entry, openInBrowser, settings.flow);
    if (!tokens)
        return std::unexpected(tokens.error());

    if (auto handed = auth::oauth2::handOffTokens(accountId, *provider.entry, *tokens,
                                            {driver, settings.markers, settings.graph, keepIdentity});
        !handed)
        return std::unexpected(handed.error());
    return QStringLiteral("Authenticated successfully");
}

QJsonObject accountIdentityOf(const CommandContext& context, const QString& accountId) {
    std::optional<vfs::rclone::AccountIdentity> identity;
    if (const auto kept = accountRecordsOf(*context.settings).identityOf(accountId))
        identity = *kept;
    const bool named = identity && !identity->name.isEmpty();
    return {{QStringLiteral("name"), named ? QJsonValue(identity->name) : QJsonValue(QJsonValue::Null)}};
}

std::vector<CommandRow> signInCommands(SignInBehaviour behaviour) {
    using enum ArgumentType;
    const QString provider = QStringLiteral("provider");
    return {
        // clientId and clientSecret are required but not used: the catalogue's credentials are.
        {QStringLiteral("start_auth"),
         {{provider, Text}, {QStringLiteral("clientId"), Text}, {QStringLiteral("clientSecret"), Text}},
         DriverUse::WhenAsked,
         [provider, start = std::move(behaviour.startAuth)](
             const CommandContext& context, const CommandArguments& arguments, DriverAccess* driver) -> CommandResult {
             return commandResult(start(context, *driver, arguments.text(provider)));
         }},
        {QStringLiteral("account_identity"),
         {{provider, AccountId}},
         DriverUse::None,
         [provider](const CommandContext& context, const CommandArguments& arguments, DriverAccess*) -> CommandResult {
             return QJsonValue(accountIdentityOf(context, arguments.text(provider)));
         }},
    };
}

} // namespace halvora::commands
