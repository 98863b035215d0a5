#include "commands/HealthCommands.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include "auth/oauth2/AccountLookup.h"
#include "auth/oauth2/AuthorizationFlow.h"
#include "auth/oauth2/EngineSignIn.h"
#include "commands/DriveRecord.h"
#include "platform/Files.h"
#include "vfs/Providers.h"
#include "vfs/rclone/AccountIdentities.h"
#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/EngineConfig.h"
#include "vfs/rclone/EngineInfo.h"
#include "vfs/rclone/MountSettings.h"
#include "vfs/rclone/PendingCount.h"

namespace halvora::commands {

std::expected<QString, QString> signInThroughBrowser(const CommandContext& context, const QString& accountId,
                                                     const auth::oauth2::ProviderEntry& entry) {
    const auth::oauth2::UrlOpener openInBrowser = [&context](const QUrl& url) -> std::expected<void, QString> {
        if (!context.app)
            return std::unexpected(QStringLiteral("Could not open the default browser."));
        return context.app->openUrl(url);
    };
    // The engine refreshes a remote without a client id under its own registration, so a new token
    // must come from that registration too; a token of ours would be refused at its first refresh.
    const QString enginePath = context.driver ? context.driver->enginePath() : QString();
    const QString configPath = context.driver ? context.driver->configPath() : QString();
    const auto content = platform::readFileIfExists(configPath);
    if (!content)
        return std::unexpected(content.error());
    const std::optional<QString> clientId =
        vfs::rclone::remoteValue(QString::fromUtf8(content->value_or(QByteArray())), accountId, QStringLiteral("client_id"));
    if (!clientId || clientId->isEmpty()) {
        if (auto usable = vfs::rclone::checkEngine(enginePath, vfs::findProvider(entry.providerId)); !usable)
            return std::unexpected(usable.error());
        const auto token = auth::oauth2::authorizeThroughEngine(enginePath, entry.backendName, openInBrowser);
        if (!token)
            return std::unexpected(token.error());
        return token->token;
    }
    const auto tokens = auth::oauth2::authorizeAccount(entry, openInBrowser, auth::oauth2::FlowSettings{});
    if (!tokens)
        return std::unexpected(tokens.error());
    return auth::oauth2::tokenObject(*tokens);
}

namespace {

// Who the new token belongs to; nothing when the provider cannot be asked or did not say.
std::optional<vfs::rclone::AccountIdentity> identityOfToken(const CommandContext& context, const QString& accountId,
                                                       const auth::oauth2::ProviderEntry& entry, const QString& token) {
    if (!entry.accountLookup)
        return std::nullopt;
    const QString accessToken =
        QJsonDocument::fromJson(token.toUtf8()).object().value(QStringLiteral("access_token")).toString();
    // The account's API host is the one its remote names (pCloud), read as the token source reads it.
    QString hostname;
    if (context.driver) {
        if (const auto content = platform::readFileIfExists(context.driver->configPath()); content && *content)
            hostname = vfs::rclone::remoteValue(QString::fromUtf8(**content), accountId, QStringLiteral("hostname"))
                           .value_or(QString());
    }
    return auth::oauth2::lookupAccount(accessToken, *entry.accountLookup, hostname);
}

QString shownName(const vfs::rclone::AccountIdentity& identity) {
    return identity.name.isEmpty() ? identity.id : identity.name;
}

} // namespace

QString differentAccountText(const QString& providerLabel, const vfs::rclone::AccountIdentity& signedIn,
                             const vfs::rclone::AccountIdentity& kept) {
    return QStringLiteral("This is a different %1 account (%2). Sign in as %3, or connect the other account as a "
                          "new drive.")
        .arg(providerLabel, shownName(signedIn), shownName(kept));
}

std::expected<QString, vfs::Failure> signInAgain(const CommandContext& context, DriverAccess& driver,
                                                 const vfs::AccountId& id, const vfs::DriveLetter& letter,
                                                 const std::optional<QString>& customName, const TokenSource& source) {
    const QString& accountId = id.text;
    const auth::oauth2::ProviderLookup provider = auth::oauth2::lookupProvider(id, context.settings->catalogue);
    if (!provider.entry)
        return std::unexpected(QStringLiteral("Unsupported OAuth provider: ") + provider.providerId);
    // The browser sign-in takes minutes at most; the driver is not held meanwhile.
    const auto token = source(context, accountId, *provider.entry);
    if (!token)
        return std::unexpected(token.error());

    // Another account's token would quietly swap the drive's files for that account's. Without an
    // answer the sign-in counts, and the account keeps the identity it had.
    const std::optional<vfs::rclone::AccountIdentity> identity =
        identityOfToken(context, accountId, *provider.entry, *token);

    const DriverLock::Guard manager = driver.lock();
    const AccountRecords records = accountRecordsOf(*context.settings);
    if (identity) {
        const auto kept = records.identityOf(accountId);
        if (!kept)
            return std::unexpected(kept.error());
        if (*kept && (*kept)->id != identity->id) {
            const vfs::Provider* row = vfs::findProvider(provider.providerId);
            return std::unexpected(
                differentAccountText(row ? row->label.toString() : provider.providerId, *identity, **kept));
        }
    }
    const vfs::rclone::EngineConfig config(manager->configPath());
    if (auto written = config.writeRemoteToken(accountId, *token); !written)
        return std::unexpected(written.error());
    // An account connected before identities were kept gets the one of this sign-in.
    if (identity)
        (void)records.keepIdentity(accountId, identity);
    // A drive that is up keeps its engine, which reads the new token when it next needs one; one
    // whose engine ended at the refusal is mounted again.
    if (auto mounted = manager->mount(accountId, letter, customName); !mounted)
        return std::unexpected(mounted.error());
    return QStringLiteral("Signed in again");
}

QJsonObject pendingUploadsOf(const CommandContext& context, const QString& accountId) {
    const AppSettings& settings = *context.settings;
    const QString cacheDir = vfs::rclone::engineCacheDir(settings.mount, accountId);
    const vfs::rclone::PendingSummary pending =
        context.pendingCounts ? context.pendingCounts->summary(cacheDir) : vfs::rclone::pendingSummary(cacheDir);
    return {
        {QStringLiteral("files"), pending.files},
        {QStringLiteral("bytes"), double(pending.bytes)},
        {QStringLiteral("unsentFolder"),
         QDir::toNativeSeparators(QDir(settings.unsentDir).filePath(vfs::rclone::accountFileName(accountId)))},
    };
}

std::vector<CommandRow> healthCommands(HealthBehaviour behaviour) {
    using enum ArgumentType;
    const QString provider = QStringLiteral("provider");
    std::vector<CommandRow> rows;

    rows.push_back(
        {QStringLiteral("pending_uploads"),
         {{provider, AccountId}},
         DriverUse::None,
         [=](const CommandContext& context, const CommandArguments& arguments, DriverAccess*) -> CommandResult {
             return QJsonValue(pendingUploadsOf(context, arguments.accountId(provider).text));
         }});

    rows.push_back(driveRow(QStringLiteral("sign_in_again"), DriverUse::WhenAsked,
                            [tokens = std::move(behaviour.tokens)](
                                const CommandContext& context, DriverAccess& driver, const vfs::AccountId& accountId,
                                const vfs::DriveLetter& letter, const std::optional<QString>& customName) {
                                return signInAgain(context, driver, accountId, letter, customName, tokens);
                            }));
    return rows;
}

} // namespace halvora::commands
