#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include "commands/AppSettings.h"

namespace halvora::commands {

/// The provider kind with its first character in upper case (its full mapping, which may be more
/// than one character): "gdrive" gives "Gdrive".
QString toastTitleName(const QString& providerKind);

/// Where the application's picture is looked for, best first; the first is taken when none exists.
QStringList applicationPictureCandidates(const QString& resourceDir, const std::optional<QString>& currentDir);

/// Where the provider's picture is looked for, best first.
QStringList providerPictureCandidates(const QString& resourceDir, const std::optional<QString>& currentDir,
                                      const QString& providerKind);

/// The picture of the notification: the provider's when one exists, else the application's.
QString toastPicturePath(const QString& resourceDir, const std::optional<QString>& currentDir,
                         const QString& providerKind);

/// Tells the user that an account's drive is mounted: "<Title> Connected", the drive's letter and
/// the provider's picture. Nothing is reported; a desktop that shows no notification is fine.
void showMountToast(const AppSettings& settings, const QString& accountId, const QString& letter);

} // namespace halvora::commands
