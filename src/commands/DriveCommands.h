#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include <QString>

#include "commands/CommandContext.h"
#include "commands/CommandTable.h"
#include "vfs/AccountId.h"
#include "vfs/DriveLetter.h"
#include "vfs/Failure.h"
#include "vfs/rclone/DriverLock.h"

namespace halvora::commands {

/// What mount_drive checks before it waits for the driver: an engine that can serve the account's
/// provider. Nothing, or the failure.
std::expected<void, vfs::Failure> checkMountable(const CommandContext& context, const vfs::AccountId& accountId);

/// mount_drive's work under a driver the caller holds: mounts the drive and announces it when this
/// call brought it up (the one notification of a mount). Hold the driver until it returns.
std::expected<vfs::rclone::MountOutcome, vfs::Failure>
mountHeld(const CommandContext& context, vfs::rclone::RcloneManager& driver, const vfs::AccountId& accountId,
          const vfs::DriveLetter& letter, const std::optional<QString>& customName);

/// mount_drive: the success text, or the failure.
std::expected<QString, vfs::Failure> mountDrive(const CommandContext& context, DriverAccess& driver,
                                                const vfs::AccountId& accountId, const vfs::DriveLetter& letter,
                                                const std::optional<QString>& customName);

/// unmount_drive: always the success text.
QString unmountDrive(const CommandContext& context, DriverAccess& driver, const QString& accountId);

/// Takes every drive down as unmount_drive does, uploads waited for: those this run mounted and those
/// of every account in the records (an earlier run's engines among them), one after the other.
void unmountEveryDrive(const CommandContext& context, DriverLock& driver);

/// check_mount: whether the letter holds a live drive (anyone's); with an account id, whether it
/// holds that account's live drive. Takes no lock and answers within the probe's time.
bool checkMount(const CommandContext& context, const vfs::DriveLetter& letter,
                const std::optional<QString>& accountId = std::nullopt);

/// The behaviour behind the drive commands. The product's is the functions above; tests put fakes in.
struct DriveBehaviour {
    DriveAction mountDrive = &commands::mountDrive;
    std::function<QString(const CommandContext&, DriverAccess&, const QString& accountId)> unmountDrive =
        &commands::unmountDrive;
    std::function<bool(const CommandContext&, const vfs::DriveLetter& letter, const std::optional<QString>& accountId)>
        checkMount = &commands::checkMount;
};

/// The drive rows: mount_drive, unmount_drive and check_mount.
std::vector<CommandRow> driveCommands(DriveBehaviour behaviour = {});

} // namespace halvora::commands
