#pragma once

#include <chrono>
#include <expected>
#include <optional>

#include <QByteArray>
#include <QString>

#include "platform/Process.h"
#include "vfs/Failure.h"
#include "vfs/rclone/EngineErrors.h"

namespace halvora::vfs::rclone {

class RcloneManager;

/// A Mega account's remote section: header, "type = mega", the e-mail address as given, the
/// obscured password and, when a code was given that is not blank, "2fa = " with it trimmed.
/// @return the section, or the text naming a value the engine would not read back unchanged
/// (configValue()).
std::expected<QString, QString> megaSection(const QString& accountId, const QString& user,
                                            const QString& obscuredPassword, const std::optional<QString>& twoFactor);

/// What the user is told when the engine's test run did not give an answer: the run was ended at
/// the engine-run time limit, timeLimit ("Mega auth failed: the engine did not answer within 60
/// seconds"), or the engine could not be started ("Failed to test rclone authentication: " + the
/// system's text).
QString megaTestRunFailureText(const platform::ProcessError& runError, std::chrono::milliseconds timeLimit);

/// Connects a Mega account on the engine's side: obscures the password (handed to the engine on
/// standard input), writes the remote and lets the engine list its top level. The caller holds the
/// engine driver's lock. A failed attempt puts back the section that was there before it, or
/// removes its own when there was none.
/// @return nothing when the engine could list the remote, or why not (the code is needed:
/// NeedsSecondFactor).
std::expected<void, vfs::Failure> connectMega(RcloneManager& manager, const QString& accountId, const QString& user,
                                              const QString& password, const std::optional<QString>& twoFactor);

} // namespace halvora::vfs::rclone
