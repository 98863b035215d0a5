#pragma once

#include <expected>
#include <functional>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "auth/oauth2/AuthorizationFlow.h"
#include "auth/oauth2/ConnectionMarker.h"
#include "auth/oauth2/EngineSignIn.h"
#include "auth/oauth2/ProviderCatalogue.h"
#include "auth/oauth2/TokenHandOff.h"
#include "commands/CommandContext.h"
#include "commands/CommandTable.h"
#include "vfs/rclone/DriverLock.h"

namespace halvora::commands {

/// What connecting an account through the browser reaches besides the command's arguments. The
/// defaults are the product's; tests point the catalogue at a fake provider, move the listener's port
/// and shorten the limits.
struct SignInSettings {
    auth::oauth2::CatalogueSettings catalogue;
    auth::oauth2::FlowSettings flow;
    /// The sign-in through the engine's own registration, for providers this build has none for.
    auth::oauth2::EngineSignInSettings engine;
    auth::oauth2::SecureStoreSettings markers;
    auth::oauth2::GraphSettings graph;
};

/// The sign-in settings of the running application: its catalogue, secure store and Graph settings,
/// with the product's listener port and limits.
SignInSettings signInSettings(const AppSettings& settings);

/// start_auth: finds the account's provider, signs in through the user's browser (opened by the
/// application) and hands the tokens to the engine configuration under the driver's lock. One
/// sign-in runs at a time in the process. A provider for which the catalogue has a client id is signed
/// in under that registration; one without is signed in by the engine ("rclone authorize") under the
/// engine's own registration, which then also refreshes its tokens.
/// @return "Authenticated successfully", or the failure text to show.
std::expected<QString, QString> startAuth(const CommandContext& context, DriverAccess& driver, const QString& accountId,
                                          const SignInSettings& settings);

/// The behaviour behind start_auth. The product's is startAuth with the application's settings; tests
/// put fakes in.
struct SignInBehaviour {
    std::function<std::expected<QString, QString>(const CommandContext&, DriverAccess&, const QString& accountId)>
        startAuth = [](const CommandContext& context, DriverAccess& driver, const QString& accountId) {
            return commands::startAuth(context, driver, accountId, signInSettings(*context.settings));
        };
};

/// account_identity: who signed in to the account, as kept at its last browser sign-in:
/// {"name": "alice@example.com"}, or {"name": null} when its name is not known. Takes no lock.
QJsonObject accountIdentityOf(const CommandContext& context, const QString& accountId);

/// The rows of connecting an account through the browser: start_auth and account_identity.
std::vector<CommandRow> signInCommands(SignInBehaviour behaviour = {});

} // namespace halvora::commands
