#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "vfs/Failure.h"

namespace halvora::vfs::rclone {

/// What an engine's message says about its drive.
enum class EngineProblem {
    /// Nothing this application acts on: the engine's own text.
    None,
    /// The network is away (no connection, no name resolution, no answer, a server error): it may
    /// work once the network is back, however often it failed.
    Network,
    /// The provider refused the account's sign-in: only signing in again helps.
    NeedsSignIn,
    /// The account's remote or its backend is missing: mounting again cannot help.
    MissingRemote,
};

/// What one entry of the engine's log (a line and the lines that continue it) or the text it ended
/// with means. A refused token refresh ("couldn't fetch token" followed in the same entry by a
/// "Response:" whose JSON, on one line or indented over several, has "error": "invalid_grant"), an
/// empty token and an expired token without refresh token mean the sign-in is gone; a refused
/// connection, an unreachable host, a failed name resolution, a timeout or a server error (5xx),
/// with or without that prefix, is a network problem.
EngineProblem classifyEngineText(const QString& text);

/// The engine's log text cut into entries: an entry starts with a line that starts with the
/// engine's date stamp; the lines after it that do not belong to it.
QStringList engineLogEntries(const QString& text);

/// The worst problem in a log text, entry by entry: a refused sign-in, then a missing remote, then
/// the network.
EngineProblem classifyEngineLog(const QString& text);

/// The text of a Mega sign-in that needs its two-factor code; the page shows its own prompt instead.
inline constexpr QLatin1StringView kTwoFactorRequired{"ERR_2FA_REQUIRED"};

/// What kind of failure an engine's text (its log, or what it wrote as it ended) reports: its worst
/// problem (classifyEngineLog()) as a failure's kind; Other for none.
vfs::FailureKind failureKindOf(const QString& engineText);

/// What the user is told when the engine could not list a Mega remote: a required two-factor code
/// (NeedsSecondFactor, the text "ERR_2FA_REQUIRED", which the page replaces by its own prompt),
/// refused credentials, or the engine's own error text.
vfs::Failure classifyMegaTestFailure(const QByteArray& standardError, const QByteArray& standardOutput);

/// Something the engine logged that the drive's card says.
struct LogNotice {
    QString cardText;
    /// The cache's disk is full: what the engine uploads now may be cut short.
    bool fullDisk = false;
    /// The name of the file the entry is about, when it names one.
    QString file{};
};

/// An upload that failed and will be tried again ("Upload of <name> failed; retrying in <D>"), or a
/// full cache disk ("<name> may be incomplete in the cloud..."); nothing for any other entry.
std::optional<LogNotice> logNotice(const QString& entry);

/// When the engine logged an entry: the local time of its date stamp ("2026/12/17 10:01:02");
/// nothing for a text without one.
std::optional<QDateTime> engineLogTime(const QString& entry);

/// Counts the provider's "401" answers: several within a short time mean the sign-in is gone,
/// where one may be a token that expired a moment ago and was refreshed.
class UnauthorizedCounter {
public:
    explicit UnauthorizedCounter(int limit = 3, std::chrono::milliseconds window = std::chrono::seconds(60))
        : m_limit(limit)
        , m_window(window) {}
    /// Looks at one log entry, read at the given time; true when the count within the window reaches
    /// the limit. The entry counts at the time the engine logged it, and at readAt only when it has
    /// no date stamp: entries read together may have been logged far apart.
    bool add(const QString& entry, const QDateTime& readAt);

private:
    int m_limit;
    std::chrono::milliseconds m_window;
    // When each counted answer came, in milliseconds since the epoch.
    std::deque<qint64> m_seen;
};

} // namespace halvora::vfs::rclone
