/*
 * Resolves the drive letter and custom name a command acts on, taking whatever the caller left out
 * from the account's saved record. The record is read only when the letter or the name is missing.
 */
#include "commands/DriveRecord.h"

#include <QDir>
#include <QJsonObject>

namespace halvora::commands {

AccountRecords accountRecordsOf(const AppSettings& settings) {
    // With no configuration folder the store gets an empty path rather than "accounts" below
    // whichever folder is current.
    return AccountRecords(settings.configDir.isEmpty() ? QString()
                                                       : QDir(settings.configDir).filePath(QStringLiteral("accounts")));
}

std::expected<DriveOfRecord, QString> driveOf(const AppSettings& settings, const QString& accountId,
                                              const std::optional<vfs::DriveLetter>& letter,
                                              const std::optional<QString>& customName) {
    // With both given the record is never read, so an absent or unreadable record cannot fail the
    // command.
    if (letter && customName)
        return DriveOfRecord{*letter, customName};
    const auto record = accountRecordsOf(settings).find(accountId);
    // A failed read is an error only when the letter is missing; with a letter given, only the
    // recorded name is lost.
    if (!letter && !record)
        return std::unexpected(
            QStringLiteral("No drive letter was given for %1, and its record could not be read (%2).")
                .arg(accountId, record.error()));
    // found is empty both when the read failed and when the account has no record.
    const std::optional<QJsonObject> found = record ? *record : std::nullopt;
    std::optional<vfs::DriveLetter> chosen = letter;
    if (!chosen) {
        if (!found)
            return std::unexpected(QStringLiteral("No drive letter was given for %1, and it has no saved record. Add "
                                                  "the account in Halvora's window first.")
                                       .arg(accountId));
        const auto recorded = vfs::DriveLetter::parse(found->value(QStringLiteral("letter")).toString());
        if (!recorded)
            return std::unexpected(recorded.error());
        chosen = *recorded;
    }
    // A given name, even an empty one, wins over the recorded name.
    DriveOfRecord drive{*chosen, customName};
    // The page keeps an empty name as no name.
    if (!customName && found && !found->value(QStringLiteral("customName")).toString().isEmpty())
        drive.customName = found->value(QStringLiteral("customName")).toString();
    return drive;
}

} // namespace halvora::commands
