#pragma once

#include <QString>
#include <QStringList>

namespace halvora::platform {

/// Text for inside a single-quoted PowerShell string: every character that PowerShell takes as a
/// single quote (' and the typographic U+2018, U+2019, U+201A, U+201B) doubled.
QString powershellQuoted(const QString& text);

/// Whether PowerShell takes the character as a single quote.
bool isPowershellSingleQuote(QChar c);

/// The arguments that run a script with Windows PowerShell without a profile or a window.
QStringList powershellArguments(const QString& script);

} // namespace halvora::platform
