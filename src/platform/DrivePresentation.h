#pragma once

#include <optional>

#include <QString>

namespace halvora::platform {

/// Gives a drive its name and icon in the file manager (Windows: Explorer's per-user registry
/// entries and a refresh; Linux: nothing, the engine gets the name). Failures are ignored.
void presentDrive(const QString& letter, const QString& volumeLabel, const std::optional<QString>& iconPath);

/// Removes what presentDrive() left for a letter. Failures are ignored.
void forgetDrive(const QString& letter);

} // namespace halvora::platform
