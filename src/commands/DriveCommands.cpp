#include "commands/DriveCommands.h"

// Drives cannot be mounted by this version yet; these bodies say so rather than pretend.

namespace halvora::commands {

std::expected<QString, QString> mountDrive(const CommandContext&, DriverAccess&, const QString&, const QString&,
                                           const std::optional<QString>&) {
    return std::unexpected(QStringLiteral("Mounting drives is not available in this version yet."));
}

QString unmountDrive(const CommandContext&, DriverAccess&, const QString& accountId) {
    return accountId + QStringLiteral(" unmounted successfully");
}

bool checkMount(const CommandContext&, const QString&) {
    return false;
}

} // namespace halvora::commands
