#include "commands/HealthCommands.h"

#include <QDir>
#include <QJsonObject>

#include "auth/oauth2/AuthorizationFlow.h"
#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/EngineConfig.h"
#include "vfs/rclone/PendingUploads.h"
#include "vfs/rclone/RcloneMount.h"

namespace halvora::commands {

std::expected<oauth2::TokenPair, QString> signInThroughBrowser(const CommandContext& context, const QString&,
                                                               const oauth2::ProviderEntry& entry) {
    const oauth2::UrlOpener openInBrowser = [&context](const QUrl& url) -> std::expected<void, QString> {
        if (!context.app)
            return std::unexpected(QStringLiteral("Could not open the default browser."));
        return context.app->openUrl(url);
    };
    return oauth2::authorizeAccount(entry, openInBrowser, oauth2::FlowSettings{});
}

std::expected<QString, QString> signInAgain(const CommandContext& context, DriverAccess& driver,
                                            const QString& accountId, const QString& letter,
                                            const std::optional<QString>& customName, const TokenSource& source) {
    if (!rclone::isDriveLetter(letter))
        return std::unexpected(rclone::invalidDriveLetterText(letter));
    const oauth2::ProviderLookup provider = oauth2::lookupProvider(accountId, context.settings->catalogue);
    if (!provider.entry)
        return std::unexpected(QStringLiteral("Unsupported OAuth provider: ") + provider.providerId);
    // The browser sign-in takes minutes at most; the driver is not held meanwhile.
    const auto tokens = source(context, accountId, *provider.entry);
    if (!tokens)
        return std::unexpected(tokens.error());

    const DriverLock::Guard manager = driver.lock();
    const rclone::EngineConfig config(manager->configPath());
    if (auto written = config.writeRemoteToken(accountId, oauth2::tokenObject(*tokens)); !written)
        return std::unexpected(written.error());
    // A drive that is up keeps its engine, which reads the new token when it next needs one; one
    // whose engine ended at the refusal is mounted again.
    if (auto mounted = manager->mount(accountId, letter, customName); !mounted)
        return std::unexpected(mounted.error());
    return QStringLiteral("Signed in again");
}

QJsonObject pendingUploadsOf(const CommandContext& context, const QString& accountId) {
    const AppSettings& settings = *context.settings;
    const rclone::PendingSummary pending =
        rclone::pendingSummary(rclone::engineCacheDir(settings.mountSettings(), accountId));
    return {
        {QStringLiteral("files"), pending.files},
        {QStringLiteral("bytes"), double(pending.bytes)},
        {QStringLiteral("unsentFolder"),
         QDir::toNativeSeparators(QDir(settings.unsentDir).filePath(rclone::accountFileName(accountId)))},
    };
}

std::vector<CommandRow> healthCommands(HealthBehaviour behaviour) {
    using enum ArgumentType;
    const QString provider = QStringLiteral("provider");
    const QString letter = QStringLiteral("letter");
    const QString customName = QStringLiteral("customName");
    std::vector<CommandRow> rows;

    rows.push_back(
        {QStringLiteral("pending_uploads"),
         {{provider, Text}},
         DriverUse::None,
         [=](const CommandContext& context, const CommandArguments& arguments, DriverAccess*) -> CommandResult {
             return QJsonValue(pendingUploadsOf(context, arguments.text(provider)));
         }});

    rows.push_back(
        {QStringLiteral("sign_in_again"),
         {{provider, Text}, {letter, Letter}, {customName, OptionalText}},
         DriverUse::WhenAsked,
         [=, tokens = std::move(behaviour.tokens)](const CommandContext& context, const CommandArguments& arguments,
                                                   DriverAccess* driver) -> CommandResult {
             auto result = signInAgain(context, *driver, arguments.text(provider), arguments.text(letter),
                                       arguments.optionalText(customName), tokens);
             if (!result)
                 return std::unexpected(result.error());
             return QJsonValue(*result);
         }});
    return rows;
}

} // namespace halvora::commands
