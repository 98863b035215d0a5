#pragma once

#include <optional>

#include <QString>

namespace halvora::vfs {

/// What a failure means for whoever has to act on it. Only the kinds that some caller branches on
/// have a name of their own; the text says the rest.
enum class FailureKind {
    /// Anything that no caller treats apart.
    Other,
    /// The provider refused the account's sign-in: only signing in again helps.
    NeedsSignIn,
    /// The account asks for its second factor (Mega's two-factor code).
    NeedsSecondFactor,
    /// The network is away: it may work once it is back.
    Network,
    /// No usable engine: none was found, or it could not be started.
    EngineMissing,
    /// What the drive needs on this machine is missing: the file-system driver (FUSE 3, WinFsp), the
    /// engine's backend for the provider, or the account's remote. Trying again cannot help.
    BackendMissing,
    /// Another drive holds the drive letter.
    LetterBusy,
    /// The drive is not mounted.
    NotMounted,
    /// Something did not answer within its time.
    TimedOut,
};

/// A failure: its kind, for callers that branch on it, and the text shown to the user unchanged. A text
/// alone is a failure of no particular kind.
struct Failure {
    FailureKind kind = FailureKind::Other;
    QString text;

    Failure() = default;
    Failure(FailureKind kind, QString text)
        : kind(kind)
        , text(std::move(text)) {}
    // Not explicit: most failures are a text and nothing else.
    Failure(QString text)
        : text(std::move(text)) {}
};

/// The kind's name where it leaves the process (replies to the page and over the dashboard's pipe):
/// "other", "needs-sign-in", "needs-second-factor", "network", "engine-missing", "backend-missing",
/// "letter-busy", "not-mounted", "timed-out".
QString failureKindName(FailureKind kind);

/// The kind of a name failureKindName() gives; nothing for any other text.
std::optional<FailureKind> failureKindNamed(const QString& name);

} // namespace halvora::vfs
