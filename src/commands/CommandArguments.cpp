/*
 * Decodes a command's JSON arguments against its signature into CommandArguments, which keeps
 * texts, JSON values, parsed account ids and drive letters in separate maps by key.
 * decodeArguments walks the signature in order and stops at the first bad argument. Its messages
 * are built from describe and expectation in the decoder's wording. Every getter gives an empty or
 * null value for a key that was never set.
 */
#include "commands/CommandArguments.h"

#include <cmath>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

#include "vfs/AccountId.h"

namespace halvora::commands {

namespace {

// Wraps the text in a one-element compact array and cuts the brackets off, leaving the quoted JSON
// literal: a"b becomes "a\"b".
QString quoted(const QString& text) {
    // The JSON writer escapes quotes, backslashes and control characters the way the page wrote them.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

/// What a JSON value is, in the words of the decoder's messages: "integer `5`", "null", "map".
QString describe(const QJsonValue& value) {
    switch (value.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("boolean `%1`").arg(value.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // A whole number inside the 64-bit range reads as an integer: 5.0 gives "integer `5`", 5.5
        // gives "floating point `5.5`".
        if (std::trunc(number) == number && std::abs(number) < 9.2e18)
            return QStringLiteral("integer `%1`").arg(value.toInteger());
        return QStringLiteral("floating point `%1`").arg(QString::number(number, 'g', QLocale::FloatingPointShortest));
    }
    case QJsonValue::String:
        return QStringLiteral("string %1").arg(quoted(value.toString()));
    case QJsonValue::Array:
        return QStringLiteral("sequence");
    case QJsonValue::Object:
        return QStringLiteral("map");
    // Undefined is what an absent key yields; it falls through to "nothing".
    case QJsonValue::Undefined:
        break;
    }
    return QStringLiteral("nothing");
}

QString expectation(ArgumentType type) {
    switch (type) {
    case ArgumentType::Text:
    case ArgumentType::AccountId:
        return QStringLiteral("a string");
    case ArgumentType::OptionalText:
    case ArgumentType::OptionalAccountId:
        return QStringLiteral("a string or null");
    case ArgumentType::Letter:
    case ArgumentType::OptionalLetter:
    case ArgumentType::AnyLetter:
        return QStringLiteral("a single character");
    case ArgumentType::Json:
        return QStringLiteral("any value");
    }
    // Reached only for a value outside the enumeration, giving an empty text.
    return {};
}

/// Code points, with a surrogate pair (an emoji, for one) counted once.
qsizetype codePointCount(const QString& text) {
    // A precomposed é counts 1, but e followed by a combining accent counts 2.
    return qsizetype(text.toUcs4().size());
}

bool isLetter(ArgumentType type) {
    return type == ArgumentType::Letter || type == ArgumentType::OptionalLetter || type == ArgumentType::AnyLetter;
}

// AnyLetter is not optional here, so an absent or null AnyLetter argument is refused like any
// required one.
std::expected<std::optional<QString>, QString> decodeOne(const QString& command, const Argument& argument,
                                                         const QJsonValue& value) {
    const bool absentOrNull = value.isUndefined() || value.isNull();
    const bool optional = argument.type == ArgumentType::OptionalText ||
                          argument.type == ArgumentType::OptionalAccountId ||
                          argument.type == ArgumentType::OptionalLetter;
    if (optional && absentOrNull)
        return std::nullopt;
    // A present null on a required argument passes this check and is refused as "invalid type:
    // null, expected a string".
    if (value.isUndefined())
        return std::unexpected(QStringLiteral("command %1 missing required key %2").arg(command, argument.key));
    if (!value.isString())
        return std::unexpected(
            QStringLiteral("invalid type: %1, expected %2").arg(describe(value), expectation(argument.type)));
    const QString text = value.toString();
    // "AB" for a letter gives: invalid value: string "AB", expected a single character.
    if (isLetter(argument.type) && codePointCount(text) != 1)
        return std::unexpected(
            QStringLiteral("invalid value: %1, expected %2").arg(describe(value), expectation(argument.type)));
    return text;
}

} // namespace

void CommandArguments::set(const QString& key, std::optional<QString> value) {
    m_values.insert(key, std::move(value));
}

QString CommandArguments::text(const QString& key) const {
    // Both an absent key and a stored nothing give an empty string.
    return m_values.value(key).value_or(QString());
}

std::optional<QString> CommandArguments::optionalText(const QString& key) const {
    return m_values.value(key);
}

void CommandArguments::setJson(const QString& key, QJsonValue value) {
    m_json.insert(key, std::move(value));
}

QJsonValue CommandArguments::json(const QString& key) const {
    // An absent key reads as null, the same as decodeArguments stores for a missing Json argument.
    return m_json.value(key, QJsonValue::Null);
}

void CommandArguments::setAccountId(const QString& key, vfs::AccountId id) {
    m_ids.insert(key, std::move(id));
}

vfs::AccountId CommandArguments::accountId(const QString& key) const {
    return m_ids.value(key);
}

std::optional<vfs::AccountId> CommandArguments::optionalAccountId(const QString& key) const {
    // Finds the key first, so an absent id comes back as nothing rather than as a
    // default-constructed id.
    const auto found = m_ids.constFind(key);
    if (found == m_ids.constEnd())
        return std::nullopt;
    return *found;
}

void CommandArguments::setLetter(const QString& key, std::optional<vfs::DriveLetter> letter) {
    m_letters.insert(key, letter);
}

std::optional<vfs::DriveLetter> CommandArguments::letter(const QString& key) const {
    // Nothing both for an absent key and for an AnyLetter text that was not a drive letter.
    return m_letters.value(key);
}

std::expected<CommandArguments, QString> decodeArguments(const QString& command, const std::vector<Argument>& signature,
                                                         const QJsonValue& arguments) {
    // A value that is not an object (null, an array) becomes an empty object, so every required
    // key then reads as missing.
    const QJsonObject object = arguments.toObject();
    CommandArguments decoded;
    for (const Argument& argument : signature) {
        if (argument.type == ArgumentType::Json) {
            const QJsonValue value = object.value(argument.key);
            // A Json argument is never refused; an absent key is kept as null.
            decoded.setJson(argument.key, value.isUndefined() ? QJsonValue(QJsonValue::Null) : value);
            continue;
        }
        auto value = decodeOne(command, argument, object.value(argument.key));
        if (!value)
            return std::unexpected(
                QStringLiteral("invalid args `%1` for command `%2`: %3").arg(argument.key, command, value.error()));
        // An id becomes a remote name, a file name and a store entry: one that breaks the rule stops the
        // call before it reaches any of them.
        const bool isId = argument.type == ArgumentType::AccountId || argument.type == ArgumentType::OptionalAccountId;
        // A null optional id skips parsing and stores no id, so optionalAccountId reports it
        // absent.
        if (isId && *value) {
            auto id = vfs::AccountId::parse(**value);
            // The parser's own message is returned as it stands, without the "invalid args"
            // prefix.
            if (!id)
                return std::unexpected(id.error());
            decoded.setAccountId(argument.key, std::move(*id));
        }
        // A letter becomes part of a path: one that is no drive letter goes no further either, except
        // into a question, whose answer is then no.
        if (isLetter(argument.type) && *value) {
            auto letter = vfs::DriveLetter::parse(**value);
            if (!letter && argument.type != ArgumentType::AnyLetter)
                return std::unexpected(letter.error());
            // Only an AnyLetter that failed to parse gets here with nothing; every other failed
            // letter has already returned.
            decoded.setLetter(argument.key, letter ? std::optional(*letter) : std::nullopt);
        }
        // The raw text is stored for ids and letters as well, so text() still answers for them.
        decoded.set(argument.key, std::move(*value));
    }
    return decoded;
}

} // namespace halvora::commands
