/*
 * Checks account id text against the character rule, splits an id into its provider and region,
 * and words the refusal of an invalid id. parse() runs the check before split().
 */
#include "vfs/AccountId.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>

namespace halvora::vfs {

namespace {

constexpr qsizetype kMaxLength = 64;

bool isAsciiLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

} // namespace

AccountId AccountId::split(const QString& text) {
    const QStringList pieces = text.split(u'-');
    // For example, "pcloud-eu-1700000000000" gives provider "pcloud" and Europe, while "pcloud"
    // alone has a single piece and stays in Default.
    const bool europe = pieces.size() > 1 && pieces[1] == QLatin1String("eu");
    return {text, pieces.first(), europe ? Region::Europe : Region::Default};
}

std::expected<AccountId, QString> AccountId::parse(const QString& text) {
    if (!isAccountId(text))
        return std::unexpected(invalidAccountIdText(text));
    return split(text);
}

bool isAccountId(const QString& text) {
    if (text.isEmpty() || text.size() > kMaxLength || !isAsciiLetterOrDigit(text.front()))
        return false;
    return std::ranges::all_of(text, [](QChar c) { return isAsciiLetterOrDigit(c) || c == u'-' || c == u'_'; });
}

QString invalidAccountIdText(const QString& text) {
    // As JSON text, so that an empty id, spaces and control characters show for what they are.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // Compact JSON of a one-element array is ["..."]: dropping its first and last byte leaves the
    // quoted, escaped string.
    return QStringLiteral("Invalid account id: ") + QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace halvora::vfs
