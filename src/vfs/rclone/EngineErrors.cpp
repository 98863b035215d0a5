#include "vfs/rclone/EngineErrors.h"

#include <QRegularExpression>

namespace halvora::rclone {

EngineProblem classifyEngineText(const QString& text) {
    if (text.contains(u"empty token found") || text.contains(u"token expired and there's no refresh token"))
        return EngineProblem::NeedsSignIn;
    const qsizetype fetch = text.indexOf(u"couldn't fetch token");
    if (fetch >= 0) {
        static const QRegularExpression invalidGrant(QStringLiteral(R"(Response:.*"error"\s*:\s*"invalid_grant")"));
        if (invalidGrant.match(text, fetch).hasMatch())
            return EngineProblem::NeedsSignIn;
    }
    if (text.contains(u"didn't find section in config file") || text.contains(u"didn't find backend called"))
        return EngineProblem::MissingRemote;
    return EngineProblem::None;
}

QStringList engineLogEntries(const QString& text) {
    static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})"));
    QStringList entries;
    for (const QString& line : text.split(u'\n')) {
        if (entries.isEmpty() || stamp.match(line).hasMatch())
            entries << line;
        else
            entries.last() += u'\n' + line;
    }
    return entries;
}

EngineProblem classifyEngineLog(const QString& text) {
    EngineProblem worst = EngineProblem::None;
    for (const QString& entry : engineLogEntries(text)) {
        const EngineProblem problem = classifyEngineText(entry);
        if (problem == EngineProblem::NeedsSignIn)
            return problem;
        if (problem != EngineProblem::None)
            worst = problem;
    }
    return worst;
}

std::optional<LogNotice> logNotice(const QString& entry) {
    // "<date> ERROR : <path>: vfs cache: failed to upload try #N, will retry in D: <error>"
    static const QRegularExpression uploadFailed(
        QStringLiteral(R"(: ([^\n]*?): vfs cache: failed to upload try #\d+, will retry in ([^:\n]+):)"));
    static const QRegularExpression namedFile(QStringLiteral(R"(^\S+ \S+ \w+ ?: ([^\n]*?): )"));
    if (const QRegularExpressionMatch match = uploadFailed.match(entry); match.hasMatch()) {
        const QString name = match.captured(1).section(u'/', -1);
        return LogNotice{QStringLiteral("Upload of %1 failed; retrying in %2").arg(name, match.captured(2)), false};
    }
    if (entry.contains(u"no space left on device")) {
        const QRegularExpressionMatch match = namedFile.match(entry);
        const QString name = match.hasMatch() ? match.captured(1).section(u'/', -1) : QStringLiteral("A file");
        return LogNotice{QStringLiteral("%1 may be incomplete in the cloud: the disk of the drive's cache is full. "
                                        "Free some space, then copy the file to the drive again.")
                             .arg(name),
                         true};
    }
    return std::nullopt;
}

bool UnauthorizedCounter::add(const QString& entry, std::chrono::steady_clock::time_point at) {
    if (!entry.contains(u"googleapi: Error 401"))
        return false;
    m_seen.push_back(at);
    while (!m_seen.empty() && at - m_seen.front() > m_window)
        m_seen.pop_front();
    return int(m_seen.size()) >= m_limit;
}

} // namespace halvora::rclone
