/*
 * Builds the fixed user-facing texts about a drive's health. The short texts are for a drive's
 * card; the DriveNotice pairs are a title and a body for notices. The letter, account id, provider
 * name and counts are filled in with QString::arg.
 */
#include "vfs/rclone/DriveHealthTexts.h"

namespace halvora::vfs::rclone {

QString engineStoppedText() {
    return QStringLiteral("The drive's engine stopped.");
}

QString stoppedAnsweringText() {
    return QStringLiteral("The drive stopped answering.");
}

QString unmountedOutsideText() {
    return QStringLiteral("The drive was unmounted outside Halvora.");
}

QString stalledOnFullCacheText() {
    return QStringLiteral("Writing to the drive stopped when its cache disk was full.");
}

QString signInRefusedText() {
    return QStringLiteral("The provider refused the account's sign-in.");
}

QString settingsMissingText() {
    return QStringLiteral("The account's settings are missing. Log out and connect the account again.");
}

QString gaveUpText(int attempts, const QString& why) {
    // The attempt count fills %1 first and why is inserted last, so any "%" markers inside why are
    // never replaced.
    return QStringLiteral("It could not be mounted again after %1 attempts: %2").arg(attempts).arg(why);
}

QString lowDiskSpaceText(qint64 freeMiB) {
    // The value is in MiB, while the text calls it MB: 1536 reads "only 1536 MB are free".
    return QStringLiteral("Low disk space: only %1 MB are free on the disk of this drive's cache. Free "
                          "some space, or files written to the drive may not upload.")
        .arg(freeMiB);
}

DriveNotice gaveUpNotice(const QString& letter, const QString& accountId, int attempts) {
    return {QStringLiteral("Drive %1: stopped working").arg(letter),
            QStringLiteral("Drive %1: (%2) could not be mounted again after %3 attempts. Open "
                           "Halvora and press Mount to try again.")
                .arg(letter, accountId)
                .arg(attempts)};
}

DriveNotice backNotice(const QString& letter, const QString& accountId) {
    return {QStringLiteral("Drive %1: is back").arg(letter),
            QStringLiteral("Drive %1: (%2) stopped working and was mounted again.").arg(letter, accountId)};
}

DriveNotice signInAgainNotice(const QString& accountId, const QString& providerName, const QString& letter) {
    // The title names the account id, while the body names the provider and the drive letter.
    return {QStringLiteral("Sign in again to %1").arg(accountId),
            QStringLiteral("Your sign-in to %1 has expired. Open Halvora and press Sign in again to bring "
                           "drive %2: back.")
                .arg(providerName, letter)};
}

DriveNotice lowDiskSpaceNotice(const QString& letter, const QString& text) {
    // The text from lowDiskSpaceText is used as the body unchanged, so the card and the notice say
    // the same.
    return {QStringLiteral("Drive %1: is short of disk space").arg(letter), text};
}

// The card's text becomes the notice's body as given; only the title is built here.
DriveNotice cacheDiskFullNotice(const QString& letter, const QString& cardText) {
    return {QStringLiteral("Drive %1: cache disk is full").arg(letter), cardText};
}

} // namespace halvora::vfs::rclone
