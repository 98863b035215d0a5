#pragma once

#include <chrono>
#include <expected>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "auth/oauth2/AuthFlowGuard.h"
#include "auth/oauth2/AuthorizationFlow.h"
#include "auth/oauth2/TokenHandOff.h"

namespace halvora::auth::oauth2 {

/// How a sign-in through the engine's own registration ("rclone authorize") runs. The defaults are
/// the product's; tests shorten the limits and point the engine at a stand-in provider.
struct EngineSignInSettings {
    /// The longest wait for the sign-in, from the moment the browser was opened.
    std::chrono::milliseconds signInWait = std::chrono::seconds(180);
    /// How long the engine may take to print its sign-in link.
    std::chrono::milliseconds linkWait = std::chrono::seconds(10);
    /// How long an engine that is ended may take to go after SIGTERM before it is killed.
    std::chrono::milliseconds endWait = std::chrono::seconds(5);
    /// Added to the engine's environment ("NAME=value").
    QStringList environment;
};

/// Whether the engine is asked for its blob form (pCloud: the API host comes with the token).
bool engineSignInUsesBlob(const QString& backend);

/// The engine's arguments for a sign-in with a backend. Never "-q": it hides the link.
QStringList engineSignInArguments(const QString& backend);

/// The sign-in link in what the engine wrote to its error stream so far, or nothing yet.
std::optional<QString> engineSignInLink(const QByteArray& standardError);

/// A line of the engine's log without its time stamp, level and "Error: " / "Fatal error: " prefix.
QString engineMessage(const QString& line);

/// What a finished "rclone authorize" run means: the token (and, from the blob form, the API host),
/// or the text for the user.
std::expected<EngineToken, QString> engineSignInOutcome(int exitCode, const QByteArray& standardOutput,
                                                        const QByteArray& standardError, bool blob);

/// Signs an account in through the engine's own registration: takes the guard, runs "rclone
/// authorize" for the backend, opens the link it prints through opener and waits for the engine to
/// end. The engine never outlives this call, and the guard is free again when it returns.
/// @return the token as the engine printed it, or the failure text to show.
std::expected<EngineToken, QString> authorizeThroughEngine(const QString& enginePath, const QString& backend,
                                                           const UrlOpener& opener,
                                                           const EngineSignInSettings& settings = {},
                                                           AuthFlowGuard& guard = AuthFlowGuard::process());

} // namespace halvora::auth::oauth2
