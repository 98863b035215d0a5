#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include <QString>

namespace halvora::rclone {

/// What an engine's message says about its drive.
enum class EngineProblem {
    /// Nothing this application acts on: a network problem or the engine's own text.
    None,
    /// The provider refused the account's sign-in: only signing in again helps.
    NeedsSignIn,
    /// The account's remote or its backend is missing: mounting again cannot help.
    MissingRemote,
};

/// What one entry of the engine's log (a line and the lines that continue it) or the text it ended
/// with means. A refused token refresh ("couldn't fetch token" followed in the same entry by an
/// "invalid_grant" response), an empty token and an expired token without refresh token mean the
/// sign-in is gone; the same "couldn't fetch token" with a refused connection or a server error is
/// a network problem.
EngineProblem classifyEngineText(const QString& text);

/// The engine's log text cut into entries: an entry starts with a line that starts with the
/// engine's date stamp; the lines after it that do not belong to it.
QStringList engineLogEntries(const QString& text);

/// The worst problem in a log text, entry by entry.
EngineProblem classifyEngineLog(const QString& text);

/// Something the engine logged that the drive's card says.
struct LogNotice {
    QString cardText;
    /// The cache's disk is full: what the engine uploads now may be cut short.
    bool fullDisk = false;
};

/// An upload that failed and will be tried again ("Upload of <name> failed; retrying in <D>"), or a
/// full cache disk ("<name> may be incomplete in the cloud..."); nothing for any other entry.
std::optional<LogNotice> logNotice(const QString& entry);

/// Counts the provider's "401" answers: several within a short time mean the sign-in is gone,
/// where one may be a token that expired a moment ago and was refreshed.
class UnauthorizedCounter {
public:
    explicit UnauthorizedCounter(int limit = 3, std::chrono::milliseconds window = std::chrono::seconds(60))
        : m_limit(limit)
        , m_window(window) {}
    /// Looks at one log entry seen at the given time; true when the count within the window reaches the limit.
    bool add(const QString& entry, std::chrono::steady_clock::time_point at);

private:
    int m_limit;
    std::chrono::milliseconds m_window;
    std::deque<std::chrono::steady_clock::time_point> m_seen;
};

} // namespace halvora::rclone
