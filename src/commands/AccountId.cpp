#include "commands/AccountId.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>

namespace halvora::commands {

namespace {

constexpr qsizetype kMaxLength = 64;

bool isAsciiLetterOrDigit(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

} // namespace

bool isAccountId(const QString& text) {
    if (text.isEmpty() || text.size() > kMaxLength || !isAsciiLetterOrDigit(text.front()))
        return false;
    return std::ranges::all_of(text, [](QChar c) { return isAsciiLetterOrDigit(c) || c == u'-' || c == u'_'; });
}

QString invalidAccountIdText(const QString& text) {
    // As JSON text, so that an empty id, spaces and control characters show for what they are.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QStringLiteral("Invalid account id: ") + QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace halvora::commands
