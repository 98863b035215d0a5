#pragma once

// What the user is told about a watched drive's health: the reason a drive's card gives for its
// state, and the desktop notifications about it.

#include <QString>

namespace halvora::vfs::rclone {

/// A desktop notification about a drive.
struct DriveNotice {
    QString title;
    QString body;
};

/// The reasons of a drive that is brought back.
QString engineStoppedText();
QString stoppedAnsweringText();
QString unmountedOutsideText();
QString stalledOnFullCacheText();
/// The reason of a drive whose provider refused the sign-in.
QString signInRefusedText();
/// The reason of a drive whose account's settings are gone.
QString settingsMissingText();
/// The reason of a drive given up on after so many attempts, the last of which failed for why.
QString gaveUpText(int attempts, const QString& why);
/// The reason a working drive gives when its cache's disk is short of space.
QString lowDiskSpaceText(qint64 freeMiB);

DriveNotice gaveUpNotice(const QString& letter, const QString& accountId, int attempts);
DriveNotice backNotice(const QString& letter, const QString& accountId);
DriveNotice signInAgainNotice(const QString& accountId, const QString& providerName, const QString& letter);
DriveNotice lowDiskSpaceNotice(const QString& letter, const QString& text);
/// The engine's own words on a full cache disk (its card's text) under a title of ours.
DriveNotice cacheDiskFullNotice(const QString& letter, const QString& cardText);

} // namespace halvora::vfs::rclone
