#pragma once

#include <expected>
#include <optional>

#include <QString>

#include "commands/AccountRecords.h"
#include "commands/AppSettings.h"
#include "vfs/DriveLetter.h"

namespace halvora::commands {

/// The drives' records of the application's configuration folder; none where it has no such folder.
AccountRecords accountRecordsOf(const AppSettings& settings);

/// Where and under which name an account's drive is mounted.
struct DriveOfRecord {
    vfs::DriveLetter letter;
    std::optional<QString> customName;
};

/// The drive of an account as a command is asked for it: the letter and custom name given, and what
/// was left out taken from the account's record. A letter that is neither given nor recorded is a
/// failure, and so is a recorded one that is no drive letter (vfs::invalidDriveLetterText()); a record
/// that cannot be read only matters when the letter is missing.
std::expected<DriveOfRecord, QString> driveOf(const AppSettings& settings, const QString& accountId,
                                              const std::optional<vfs::DriveLetter>& letter,
                                              const std::optional<QString>& customName);

} // namespace halvora::commands
