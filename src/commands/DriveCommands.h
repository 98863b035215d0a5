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

/// check_mount: whether the letter holds a live drive (anyone's); with an account id, whether it
/// holds that account's live drive. Takes no lock and answers within the probe's time.
bool checkMount(const CommandContext& context, const QString& letter,
                const std::optional<QString>& accountId = std::nullopt);

} // namespace halvora::commands
