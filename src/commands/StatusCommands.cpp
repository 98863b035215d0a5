/*
 * Builds the drive_status reply. driveStatus reads each provider's record list through the account
 * records and names the providers whose list fails or is unreadable. For every record it reports a
 * state and a pending-upload count, both taken from the StatusBehaviour. statusCommands fills in
 * any behaviour left empty, then registers one row that keeps that behaviour.
 */
#include "commands/StatusCommands.h"

#include <QJsonArray>

#include "commands/AccountRecords.h"
#include "commands/DriveRecord.h"
#include "commands/DriveCommands.h"
#include "commands/HealthCommands.h"
#include "vfs/Providers.h"
#include "vfs/rclone/DriveWatchdog.h"

namespace halvora::commands {

namespace {

// The watchdog's state wins unless there is none or it is "stopped"; then the mount check decides.
// For example, "restarting" is returned as is, while "stopped" on a mounted letter gives "live".
QString stateOf(const CommandContext& context, const StatusBehaviour& behaviour, const QString& accountId,
                const QString& letter) {
    if (context.driveStateOf) {
        // A drive the user has just unmounted is "stopped" until the watchdog lets it go.
        if (const auto watched = context.driveStateOf(accountId); watched && *watched != vfs::rclone::drive_state::stopped)
            return *watched;
    }
    return behaviour.checkMount(context, letter, accountId) ? vfs::rclone::drive_state::live : drive_status::notMounted;
}

} // namespace

QJsonObject driveStatus(const CommandContext& context, const StatusBehaviour& behaviour) {
    const AccountRecords records = accountRecordsOf(*context.settings);
    QJsonArray accounts;
    QJsonArray unreadable;
    for (const vfs::Provider& provider : vfs::providers()) {
        const QString providerId = provider.id.toString();
        const auto list = records.read(providerId);
        // A failed read and an Unreadable list are both reported as unreadable, and their records
        // are not listed.
        if (!list || list->state == AccountList::State::Unreadable) {
            unreadable.append(providerId);
            continue;
        }
        for (const QJsonValue& value : list->records) {
            // Records are not validated here: a value that is no object reads as empty, so id and
            // letter are empty, and the default check then finds no drive.
            const QJsonObject record = value.toObject();
            const QString id = record.value(QStringLiteral("id")).toString();
            const QString letter = record.value(QStringLiteral("letter")).toString();
            const QJsonValue customName = record.value(QStringLiteral("customName"));
            // A customName that is not a string, or is missing, is sent as null.
            accounts.append(QJsonObject{
                {QStringLiteral("id"), id},
                {QStringLiteral("provider"), providerId},
                {QStringLiteral("letter"), letter},
                {QStringLiteral("customName"), customName.isString() ? customName : QJsonValue(QJsonValue::Null)},
                {QStringLiteral("state"), stateOf(context, behaviour, id, letter)},
                {QStringLiteral("pendingUploads"), behaviour.pendingFiles(context, id)},
            });
        }
    }
    return {{QStringLiteral("accounts"), accounts}, {QStringLiteral("unreadable"), unreadable}};
}

std::vector<CommandRow> statusCommands(StatusBehaviour behaviour) {
    // Only empty members are filled, so a test may fake one check and keep the product's other.
    if (!behaviour.checkMount) {
        behaviour.checkMount = [](const CommandContext& context, const QString& letter, const QString& accountId) {
            // A record's letter that is no drive letter has no drive on it.
            const auto driveLetter = vfs::DriveLetter::parse(letter);
            return driveLetter && checkMount(context, *driveLetter, accountId);
        };
    }
    if (!behaviour.pendingFiles) {
        behaviour.pendingFiles = [](const CommandContext& context, const QString& accountId) {
            // A reply without "files" counts as 0.
            return pendingUploadsOf(context, accountId).value(QStringLiteral("files")).toInt();
        };
    }
    return {
        {QStringLiteral("drive_status"),
         {},
         DriverUse::None,
         [behaviour = std::move(behaviour)](const CommandContext& context, const CommandArguments&, DriverAccess*)
             -> CommandResult { return QJsonValue(driveStatus(context, behaviour)); }},
    };
}

} // namespace halvora::commands
