#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace halvora::vfs::rclone {

/// The engine's name of an account's remote: the account id and a colon.
QString remoteArgument(const QString& accountId);

/// The custom name when it has more than white space (then unchanged), otherwise the account id.
QString displayName(const QString& accountId, const std::optional<QString>& customName);

/// The drive's name as the file manager shows it, by provider kind (an account id's provider id,
/// compared exactly).
QString volumeLabel(const QString& providerKind, const QString& displayName);

/// The product name of a provider kind ("Google Drive" for gdrive); the kind itself for another.
QString providerName(const QString& providerKind);

/// The provider's drive icon: provider kind + ".ico".
QString iconFileName(const QString& providerKind);

/// Where a drive icon is looked for, best first: the provider's icon and "icon.ico" below the
/// resource directory's "icons", then in the development icons folder. A folder that is empty or
/// relative adds none: nothing is looked for below the current directory.
QStringList volumeIconCandidates(const QString& resourceDir, const QString& developmentIconsDir,
                                 const QString& iconFileName);

} // namespace halvora::vfs::rclone
