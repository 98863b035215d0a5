#pragma once

#include <expected>
#include <optional>
#include <vector>

#include <QHash>
#include <QJsonValue>
#include <QString>

#include "vfs/AccountId.h"
#include "vfs/DriveLetter.h"

namespace halvora::commands {

/// How a JSON argument is read.
enum class ArgumentType {
    /// A string, taken as sent; required.
    Text,
    /// A string, or null or an absent key for no value.
    OptionalText,
    /// A drive letter (vfs::DriveLetter); required. A string of more or less than one Unicode
    /// character (one code point) is refused as not a single character, any other character with
    /// vfs::invalidDriveLetterText().
    Letter,
    /// A Letter, or null or an absent key for none.
    OptionalLetter,
    /// A string of exactly one Unicode character; required. One that is not a drive letter decodes as
    /// no letter, for a question about a letter whose answer is then no.
    AnyLetter,
    /// An account id (vfs::isAccountId()); required. Anything else is refused with
    /// vfs::invalidAccountIdText() before the command does anything.
    AccountId,
    /// An account id, or null or an absent key for none.
    OptionalAccountId,
    /// Any JSON value, taken as sent; an absent key reads as null.
    Json,
};

/// One JSON argument of a command: its camelCase key and how it is read.
struct Argument {
    QString key;
    ArgumentType type;
};

/// The arguments of one call after decoding, by key.
class CommandArguments {
public:
    void set(const QString& key, std::optional<QString> value);
    /// The text of a Text, Letter or AccountId argument as sent; empty for a key that was not decoded.
    QString text(const QString& key) const;
    /// The value of an OptionalText or OptionalAccountId argument; no value when it was null or absent.
    std::optional<QString> optionalText(const QString& key) const;
    void setAccountId(const QString& key, vfs::AccountId id);
    /// The checked id of an AccountId argument, or of an OptionalAccountId argument that was given.
    vfs::AccountId accountId(const QString& key) const;
    /// The checked id of an OptionalAccountId argument; none when it was null or absent.
    std::optional<vfs::AccountId> optionalAccountId(const QString& key) const;
    void setLetter(const QString& key, std::optional<vfs::DriveLetter> letter);
    /// The checked letter of a Letter argument (always there once decoded), of an OptionalLetter one
    /// (none when null or absent) or of an AnyLetter one (none when the character is no drive letter).
    std::optional<vfs::DriveLetter> letter(const QString& key) const;
    void setJson(const QString& key, QJsonValue value);
    /// The value of a Json argument; null for a key that was absent or not decoded.
    QJsonValue json(const QString& key) const;

private:
    QHash<QString, std::optional<QString>> m_values;
    QHash<QString, vfs::AccountId> m_ids;
    QHash<QString, std::optional<vfs::DriveLetter>> m_letters;
    QHash<QString, QJsonValue> m_json;
};

/// Decodes the arguments of a call in the order given. Arguments that are not a JSON object count as
/// an object without keys; keys that are not listed are ignored.
/// @return the decoded arguments, or the failure text of the first argument that cannot be decoded
/// (for an account id that breaks the rule, vfs::invalidAccountIdText(); for a character that is no
/// drive letter, vfs::invalidDriveLetterText()).
std::expected<CommandArguments, QString> decodeArguments(const QString& command, const std::vector<Argument>& signature,
                                                         const QJsonValue& arguments);

} // namespace halvora::commands
