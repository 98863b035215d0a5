#pragma once

#include <QString>
#include <QStringList>

#include "commands/AppSettings.h"
#include "vfs/AccountId.h"

namespace halvora::commands {

/// The provider kind with its first character in upper case (its full mapping, which may be more
/// than one character): "gdrive" gives "Gdrive".
QString toastTitleName(const QString& providerKind);

/// Where the application's picture is looked for: "icons/128x128.png" below the resource directory;
/// nothing when that directory is empty or relative. The first is taken when none exists.
QStringList applicationPictureCandidates(const QString& resourceDir);

/// Where the provider's picture is looked for: "icons/<provider kind>.png" below the resource
/// directory; nothing when that directory is empty or relative.
QStringList providerPictureCandidates(const QString& resourceDir, const QString& providerKind);

/// The picture of the notification: the provider's when one exists, else the application's; empty
/// (no picture) without an absolute resource directory.
QString toastPicturePath(const QString& resourceDir, const QString& providerKind);

/// Tells the user that an account's drive is mounted: "<Title> Connected", the drive's letter and
/// the provider's picture. Nothing is reported; a desktop that shows no notification is fine.
void showMountToast(const AppSettings& settings, const vfs::AccountId& accountId, const QString& letter);

} // namespace halvora::commands
