#pragma once

#include <QString>

namespace halvora::commands {

/// Whether a text is an account id: 1 to 64 characters, ASCII letters, digits, "-" and "_", starting
/// with a letter or a digit. Such an id is safe as an engine remote name, a section header, a file
/// name and a secure-store user name; nothing the engine or the file system could read as something
/// else gets through.
bool isAccountId(const QString& text);

/// The refusal of a text that is not an account id: "Invalid account id: " and the text as JSON.
QString invalidAccountIdText(const QString& text);

} // namespace halvora::commands
