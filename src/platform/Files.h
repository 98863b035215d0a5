#pragma once

#include <expected>
#include <optional>

#include <QByteArray>
#include <QString>

namespace halvora::platform {

/// Reads a whole file.
/// @return its bytes, std::nullopt when there is no file at the path, or the system error text.
std::expected<std::optional<QByteArray>, QString> readFileIfExists(const QString& path);

/// Creates a folder with any missing parents; an existing folder is fine. On Linux the folders it
/// creates are 0700 and the folder itself is made 0700: it holds the accounts' tokens.
/// @return nothing, or the system error text when a folder cannot be created.
std::expected<void, QString> makePrivateDirectory(const QString& path);

} // namespace halvora::platform
