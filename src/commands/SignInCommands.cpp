#include "commands/SignInCommands.h"

namespace halvora::commands {

SignInSettings signInSettings(const AppSettings& settings) {
    return {.catalogue = settings.catalogue, .flow = {}, .markers = settings.secureStore, .graph = settings.graph};
}

std::expected<QString, QString> startAuth(const CommandContext& context, DriverAccess& driver, const QString& accountId,
                                          const SignInSettings& settings) {
    const oauth2::ProviderLookup provider = oauth2::lookupProvider(accountId, settings.catalogue);
    if (!provider.entry)
        return std::unexpected(QStringLiteral("Unsupported OAuth provider: ") + provider.providerId);

    const oauth2::UrlOpener openInBrowser = [&context](const QUrl& url) -> std::expected<void, QString> {
        if (!context.app)
            return std::unexpected(QStringLiteral("Could not open the default browser."));
        return context.app->openUrl(url);
    };
    const auto tokens = oauth2::authorizeAccount(*provider.entry, openInBrowser, settings.flow);
    if (!tokens)
        return std::unexpected(tokens.error());

    if (auto handed =
            oauth2::handOffTokens(accountId, *provider.entry, *tokens, {driver, settings.markers, settings.graph});
        !handed)
        return std::unexpected(handed.error());
    return QStringLiteral("Authenticated successfully");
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
             auto result = start(context, *driver, arguments.text(provider));
             if (!result)
                 return std::unexpected(result.error());
             return QJsonValue(*result);
         }},
    };
}

} // namespace halvora::commands
