#pragma once

#include <expected>

#include <QString>

namespace halvora::vfs {

/// The data region of an account. Only pCloud has accounts outside the default region.
enum class Region {
    Default,
    Europe,
};

/// An account id and what it says: "pcloud-eu-1700000000000" is a pCloud account of the European
/// region. The id itself is the engine's remote name, the mount table's key and the secure store's
/// user name.
struct AccountId {
    QString text;
    /// The text before the first "-"; the whole id when it has none.
    QString providerId;
    /// Europe when the second "-"-separated piece is exactly "eu".
    Region region = Region::Default;

    /// Takes any text apart, whether or not it keeps the rule of isAccountId(): a text that is not
    /// yet known to be an id still names its provider in a refusal.
    static AccountId split(const QString& text);
    /// The id, when the text keeps the rule; otherwise invalidAccountIdText().
    static std::expected<AccountId, QString> parse(const QString& text);
};

/// Whether a text is an account id: 1 to 64 characters, ASCII letters, digits, "-" and "_", starting
/// with a letter or a digit. Such an id is safe as an engine remote name, a section header, a file
/// name and a secure-store user name; nothing the engine or the file system could read as something
/// else gets through.
bool isAccountId(const QString& text);

/// The refusal of a text that is not an account id: "Invalid account id: " and the text as JSON.
QString invalidAccountIdText(const QString& text);

} // namespace halvora::vfs
