#pragma once

#include <expected>
#include <optional>

#include <QString>

#include "commands/CommandContext.h"
#include "commands/DriverLock.h"

namespace halvora::commands {

/// mount_drive: the success text, or the failure text.
std::expected<QString, QString> mountDrive(const CommandContext& context, DriverAccess& driver,
                                           const QString& accountId, const QString& letter,
                                           const std::optional<QString>& customName);

/// unmount_drive: always the success text.
QString unmountDrive(const CommandContext& context, DriverAccess& driver, const QString& accountId);

/// check_mount: whether the drive of this letter is mounted and usable.
bool checkMount(const CommandContext& context, const QString& letter);

} // namespace halvora::commands
