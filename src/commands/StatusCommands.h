#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QJsonObject>
#include <QString>

#include "commands/CommandContext.h"
#include "commands/CommandTable.h"

namespace halvora::commands {

/// What drive_status says of a drive that no watchdog watches, from its mount point.
namespace drive_status {
inline const QString notMounted = QStringLiteral("not-mounted");
} // namespace drive_status

/// How drive_status learns about a drive besides the records. The product's reads the mount points
/// and the caches; tests put fakes in.
struct StatusBehaviour {
    std::function<bool(const CommandContext&, const QString& letter, const QString& accountId)> checkMount;
    std::function<int(const CommandContext&, const QString& accountId)> pendingFiles;
};

/// drive_status: every account of every provider's list, in the sidebar's order, as
/// {"accounts": [{"id", "provider", "letter", "customName" (or null), "state", "pendingUploads"}],
///  "unreadable": [provider ids whose list cannot be read]}. The state is the watchdog's ("live",
/// "restarting", "dead", "needs-sign-in") for a watched drive; otherwise "live" when the account's drive
/// is on its letter, else "not-mounted".
QJsonObject driveStatus(const CommandContext& context, const StatusBehaviour& behaviour);

/// The rows of the drives' overview for the command line: drive_status.
std::vector<CommandRow> statusCommands(StatusBehaviour behaviour = {});

} // namespace halvora::commands
