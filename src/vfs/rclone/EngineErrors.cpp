/*
 * Turns the engine's log text, and the text it ended with, into problems, failure kinds and card
 * notices. engineLogEntries cuts text into entries at lines that begin with the date stamp.
 * classifyEngineText judges one entry, and classifyEngineLog keeps the worst of them by severity,
 * stopping at the first refused sign-in; failureKindOf maps that to a failure kind. logNotice
 * picks out retried uploads and a full cache disk. UnauthorizedCounter keeps the sorted times of
 * recent "401" entries. classifyMegaTestFailure reads a Mega test run's output by keyword.
 */
#include "vfs/rclone/EngineErrors.h"

#include <algorithm>
#include <array>

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "vfs/Providers.h"

namespace halvora::vfs::rclone {

namespace {

// The engine's default log format starts each entry with the local date and time, to the second.
const QRegularExpression& logStamp() {
    // Anchored at the start, so only a line that begins with the stamp starts an entry; it checks
    // the digits' form only, and engineLogTime rejects stamps that are not real times.
    static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})"));
    return stamp;
}

// Whether the provider's answer after "Response:" refuses the grant. The engine prints the answer as
// it came: on one line, or as indented JSON over the lines that follow.
bool grantRefused(const QString& text, qsizetype from) {
    // The search starts at "couldn't fetch token", so a "Response:" written earlier in the entry
    // is not taken as its answer; without a brace after it there is no JSON to judge.
    const qsizetype response = text.indexOf(u"Response:", from);
    const qsizetype open = response < 0 ? -1 : text.indexOf(u'{', response);
    if (open < 0)
        return false;
    // Everything from the first brace to the end of the text; the loop below tries the last
    // closing brace first, then earlier ones, so for `{"error":"invalid_grant"} see {x}` the whole
    // tail fails to parse and the cut after the first "}" parses.
    const QByteArray json = text.mid(open).toUtf8();
    // The object ends at one of the closing braces; whatever the engine wrote after it is not JSON.
    for (qsizetype close = json.lastIndexOf('}'); close > 0; close = json.lastIndexOf('}', close - 1)) {
        QJsonParseError error{};
        const QJsonDocument answer = QJsonDocument::fromJson(json.left(close + 1), &error);
        // The longest cut that parses decides, even when its "error" is something else; shorter
        // cuts are not tried then.
        if (error.error == QJsonParseError::NoError)
            return answer.object().value(QStringLiteral("error")).toString() == u"invalid_grant";
    }
    // No cut parsed as JSON, so the answer is not taken as a refusal.
    return false;
}

// Tested in this order; a text that names both a code and a password asks for the code.
constexpr std::array kTwoFactorWords{"2fa",  "mfa",           "two-factor",        "two factor",  "multi-factor",
                                     "totp", "code required", "verification code", "emfarequired"};
// Matched as substrings of the lowercased text, so "efailed" or "mfa" also match inside longer
// words.
constexpr std::array kCredentialWords{"password", "credential", "login failed", "efailed"};

// Only the first group ignores case; "Error 503" or "status code 502" match, while "5000" does
// not, since \b must follow the third digit. The reason phrases must be written exactly as shown,
// after a 5xx code.
bool networkAway(const QString& text) {
    static const QRegularExpression away(QStringLiteral(
        R"((?i:connection refused|no route to host|temporary failure in name resolution|i/o timeout))"
        R"(|\b(?:[Ee]rror|status code) 5\d\d\b)"
        R"(|\b5\d\d (?:Internal Server Error|Not Implemented|Bad Gateway|Service Unavailable|Gateway Time))"));
    return text.contains(away);
}

// Ranks problems for classifyEngineLog; the last return covers a value outside the enumerators.
int severity(EngineProblem problem) {
    switch (problem) {
    case EngineProblem::None:
        return 0;
    case EngineProblem::Network:
        return 1;
    case EngineProblem::MissingRemote:
        return 2;
    case EngineProblem::NeedsSignIn:
        return 3;
    }
    return 0;
}

} // namespace

// The sign-in checks come first, so an entry that names both a refused grant and a timeout counts
// as a sign-in problem; only the first "couldn't fetch token" in the text is looked at.
EngineProblem classifyEngineText(const QString& text) {
    if (text.contains(u"empty token found") || text.contains(u"token expired and there's no refresh token"))
        return EngineProblem::NeedsSignIn;
    const qsizetype fetch = text.indexOf(u"couldn't fetch token");
    if (fetch >= 0 && grantRefused(text, fetch))
        return EngineProblem::NeedsSignIn;
    if (text.contains(u"didn't find section in config file") || text.contains(u"didn't find backend called"))
        return EngineProblem::MissingRemote;
    if (networkAway(text))
        return EngineProblem::Network;
    return EngineProblem::None;
}

// The first line always opens an entry, stamped or not, so text before the first stamp is an entry
// of its own; an empty text gives one empty entry, and a trailing line feed adds "\n" to the last
// entry.
QStringList engineLogEntries(const QString& text) {
    QStringList entries;
    for (const QString& line : text.split(u'\n')) {
        if (entries.isEmpty() || logStamp().match(line).hasMatch())
            entries << line;
        else
            entries.last() += u'\n' + line;
    }
    return entries;
}

// A refused sign-in returns at once; otherwise the strict comparison keeps the first of two
// problems of equal severity. An empty log gives None.
EngineProblem classifyEngineLog(const QString& text) {
    EngineProblem worst = EngineProblem::None;
    for (const QString& entry : engineLogEntries(text)) {
        const EngineProblem problem = classifyEngineText(entry);
        if (problem == EngineProblem::NeedsSignIn)
            return problem;
        if (severity(problem) > severity(worst))
            worst = problem;
    }
    return worst;
}

// None and anything without a mapping become Other.
vfs::FailureKind failureKindOf(const QString& engineText) {
    switch (classifyEngineLog(engineText)) {
    case EngineProblem::NeedsSignIn:
        return vfs::FailureKind::NeedsSignIn;
    case EngineProblem::MissingRemote:
        return vfs::FailureKind::BackendMissing;
    case EngineProblem::Network:
        return vfs::FailureKind::Network;
    case EngineProblem::None:
        break;
    }
    return vfs::FailureKind::Other;
}

// Standard error and output are joined by a space and lowercased, so the keywords match in either
// and in any case; the two-factor words are tried before the credential words. The last two
// messages quote standard error only.
vfs::Failure classifyMegaTestFailure(const QByteArray& standardError, const QByteArray& standardOutput) {
    const QString standardErrorText = QString::fromUtf8(standardError);
    const QString examined = (standardErrorText + QLatin1Char(' ') + QString::fromUtf8(standardOutput)).toLower();
    for (const char* word : kTwoFactorWords) {
        if (examined.contains(QLatin1StringView(word)))
            return {vfs::FailureKind::NeedsSecondFactor, QString(kTwoFactorRequired)};
    }
    for (const char* word : kCredentialWords) {
        if (examined.contains(QLatin1StringView(word)))
            return QStringLiteral("Invalid Mega email or password. Please check your credentials.");
    }
    const QString trimmed = standardErrorText.trimmed();
    if (!trimmed.isEmpty())
        return QStringLiteral("Mega auth failed: ") + trimmed;
    return QStringLiteral("Mega auth failed. Please check your credentials and internet connection.");
}

// For "... ERROR : docs/a.txt: vfs cache: failed to upload try #2, will retry in 5s: ..." the
// notice reads "Upload of a.txt failed; retrying in 5s"; only the part after the last "/" is
// shown. namedFile expects date, time, level, an optional space and a colon before the path.
std::optional<LogNotice> logNotice(const QString& entry) {
    // "<date> ERROR : <path>: vfs cache: failed to upload try #N, will retry in D: <error>"
    static const QRegularExpression uploadFailed(
        QStringLiteral(R"(: ([^\n]*?): vfs cache: failed to upload try #\d+, will retry in ([^:\n]+):)"));
    static const QRegularExpression namedFile(QStringLiteral(R"(^\S+ \S+ \w+ ?: ([^\n]*?): )"));
    if (const QRegularExpressionMatch match = uploadFailed.match(entry); match.hasMatch()) {
        const QString name = match.captured(1).section(u'/', -1);
        return LogNotice{QStringLiteral("Upload of %1 failed; retrying in %2").arg(name, match.captured(2)), false,
                         name};
    }
    if (entry.contains(u"no space left on device")) {
        const QRegularExpressionMatch match = namedFile.match(entry);
        // The full-disk notice leaves its file field empty, also when a name was found.
        const QString name = match.hasMatch() ? match.captured(1).section(u'/', -1) : QStringLiteral("A file");
        return LogNotice{QStringLiteral("%1 may be incomplete in the cloud: the disk of the drive's cache is full. "
                                        "Free some space, then copy the file to the drive again.")
                             .arg(name),
                         true};
    }
    return std::nullopt;
}

std::optional<QDateTime> engineLogTime(const QString& entry) {
    const QRegularExpressionMatch match = logStamp().match(entry);
    if (!match.hasMatch())
        return std::nullopt;
    // Read as local time; a stamp such as month 13 fails here and gives nothing.
    QDateTime at = QDateTime::fromString(match.captured(), QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    if (!at.isValid())
        return std::nullopt;
    return at;
}

// An entry counts when it contains any provider's non-empty unauthorized text.
bool UnauthorizedCounter::add(const QString& entry, const QDateTime& readAt) {
    // Each provider's engine backend words a refused token its own way, where it tells one apart at all.
    const auto refused = [&](const vfs::Provider& provider) {
        const QStringView text = provider.engine.unauthorizedLogText;
        return !text.isEmpty() && entry.contains(text);
    };
    if (std::ranges::none_of(vfs::providers(), refused))
        return false;
    const qint64 at = engineLogTime(entry).value_or(readAt).toMSecsSinceEpoch();
    // upper_bound keeps the times sorted even when an older-stamped entry is read later, so front
    // is the earliest and back the latest.
    m_seen.insert(std::upper_bound(m_seen.begin(), m_seen.end(), at), at);
    const qint64 latest = m_seen.back();
    // The window is measured back from the latest counted time. With limit 3 and 60 s, entries at
    // 0, 30 and 70 s leave 30 and 70 after 0 is dropped: two, so false.
    while (latest - m_seen.front() > qint64(m_window.count()))
        m_seen.pop_front();
    // Stays true for every further counted entry while the window holds at least the limit.
    return int(m_seen.size()) >= m_limit;
}

} // namespace halvora::vfs::rclone
