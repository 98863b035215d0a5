#pragma once

#include <QString>
#include <QStringList>

namespace halvora::platform {

/// Text for inside a single-quoted PowerShell string: every single quote doubled.
QString powershellQuoted(const QString& text);

/// The arguments that run a script with Windows PowerShell without a profile or a window.
QStringList powershellArguments(const QString& script);

} // namespace halvora::platform
