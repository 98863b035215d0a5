/*
 * Mounts, unmounts and checks drives for the drive commands, and takes every drive down on
 * request. mount_drive checks the engine before waiting for the driver, then holds the lock across
 * the mount and its notification. The full unmount gathers ids from the mount table and every
 * provider's records. check_mount probes the mount point directly and takes no lock. The rows
 * reach these functions through a DriveBehaviour, so their bodies can be swapped.
 */
#include "commands/DriveCommands.h"

#include <QJsonObject>

#include "commands/AccountRecords.h"
#include "commands/DriveRecord.h"
#include "commands/MountToast.h"
#include "platform/MountPoints.h"
#include "vfs/AccountId.h"
#include "vfs/Providers.h"
#include "vfs/rclone/DriveNaming.h"
#include "vfs/rclone/EngineInfo.h"
#include "vfs/rclone/MountArguments.h"
#include "vfs/rclone/RcloneManager.h"

namespace halvora::commands {

std::expected<void, vfs::Failure> checkMountable(const CommandContext& context, const vfs::AccountId& accountId) {
    // With no driver registered, no engine check is made and the account counts as mountable.
    if (context.driver) {
        const vfs::Provider* provider = vfs::findProvider(accountId.providerId);
        if (auto usable = vfs::rclone::checkEngine(context.driver->enginePath(), provider); !usable)
            return std::unexpected(usable.error());
    }
    return {};
}

std::expected<vfs::rclone::MountOutcome, vfs::Failure>
mountHeld(const CommandContext& context, vfs::rclone::RcloneManager& driver, const vfs::AccountId& accountId,
          const vfs::DriveLetter& letter, const std::optional<QString>& customName) {
    const auto mounted = driver.mount(accountId.text, letter, customName);
    if (!mounted)
        return std::unexpected(mounted.error());
    // Only a drive that this call brought up is announced: a second request for a drive that is
    // already there (the start-up pass and a card asking at once) answers the same, silently.
    if (*mounted == vfs::rclone::MountOutcome::EngineStarted)
        showMountToast(*context.settings, accountId, letter.text());
    return *mounted;
}

std::expected<QString, vfs::Failure> mountDrive(const CommandContext& context, DriverAccess& driver,
                                                const vfs::AccountId& accountId, const vfs::DriveLetter& letter,
                                                const std::optional<QString>& customName) {
    if (auto mountable = checkMountable(context, accountId); !mountable)
        return std::unexpected(mountable.error());
    // Held across the mount and the notification.
    DriverLock::Guard guard = driver.lock();
    if (const auto mounted = mountHeld(context, *guard, accountId, letter, customName); !mounted)
        return std::unexpected(mounted.error());
    return accountId.text + QStringLiteral(" mounted successfully on ") + letter.text() + u':';
}

QString unmountDrive(const CommandContext&, DriverAccess& driver, const QString& accountId) {
    // The guard is held until the function returns. The unmount's outcome is not examined, so this
    // always reports success.
    DriverLock::Guard guard = driver.lock();
    guard->unmount(accountId);
    return accountId + QStringLiteral(" unmounted successfully");
}

void unmountEveryDrive(const CommandContext& context, DriverLock& driver) {
    // The lock is taken only for this read and again for each unmount below, so other commands can
    // take the driver between unmounts.
    QStringList accounts = driver.lock()->mountTable().accounts();
    const AccountRecords records = accountRecordsOf(*context.settings);
    for (const vfs::Provider& provider : vfs::providers()) {
        const auto list = records.read(provider.id.toString());
        // A provider whose records cannot be read is skipped, and the others are still gathered.
        if (!list)
            continue;
        for (const QJsonValue& record : list->records)
            accounts << record.toObject().value(QStringLiteral("id")).toString();
    }
    // An account that is both mounted and recorded is unmounted once.
    accounts.removeDuplicates();
    for (const QString& accountId : accounts) {
        // Ids from either source that are not account ids are passed over.
        if (vfs::isAccountId(accountId))
            driver.lock()->unmount(accountId);
    }
}

bool checkMount(const CommandContext& context, const vfs::DriveLetter& letter,
                const std::optional<QString>& accountId) {
    // The probe runs on the mount point built from the configured root and the letter, bounded by
    // the configured probe timeout.
    const QString mountPoint = platform::mountPointFor(context.settings->mount.mountRoot, letter.text());
    const platform::MountStatus status = platform::mountStatus(mountPoint, context.settings->mount.probeTimeout);
    // With an account id, the live mount must also come from that account's drive source and the
    // engine's config path. Without one, any live mount counts.
    if (accountId)
        return platform::isLiveMountOf(status, vfs::rclone::driveSource(*accountId),
                                       vfs::rclone::engineConfigPath(context.settings->engine.roamingDataDir));
    return status.state == platform::MountState::Live;
}

std::vector<CommandRow> driveCommands(DriveBehaviour behaviour) {
    using enum ArgumentType;
    const QString provider = QStringLiteral("provider");
    const QString letter = QStringLiteral("letter");
    std::vector<CommandRow> rows;

    // mount_drive takes its place in the driver's queue when it is called. A letter or custom name
    // that is left out comes from the record through driveRow.
    rows.push_back(driveRow(QStringLiteral("mount_drive"), DriverUse::AtStart, std::move(behaviour.mountDrive)));

    rows.push_back({QStringLiteral("unmount_drive"),
                    {{provider, AccountId}},
                    DriverUse::AtStart,
                    [=, unmount = std::move(behaviour.unmountDrive)](const CommandContext& context,
                                                                     const CommandArguments& arguments,
                                                                     DriverAccess* driver) -> CommandResult {
                        // The provider text is passed as sent, since decoding has already refused
                        // anything that is not an account id.
                        return QJsonValue(unmount(context, *driver, arguments.text(provider)));
                    }});

    rows.push_back(
        {QStringLiteral("check_mount"),
         {{letter, AnyLetter}, {provider, OptionalAccountId}},
         DriverUse::None,
         [=, check = std::move(behaviour.checkMount)](const CommandContext& context, const CommandArguments& arguments,
                                                      DriverAccess*) -> CommandResult {
             // No drive is ever mounted on what is no drive letter.
             const std::optional<vfs::DriveLetter> asked = arguments.letter(letter);
             // An AnyLetter that is no drive letter decodes to none, so the answer is false and
             // check is never called. An absent or null provider checks for anyone's drive.
             return QJsonValue(asked && check(context, *asked, arguments.optionalText(provider)));
         }});
    return rows;
}

} // namespace halvora::commands
