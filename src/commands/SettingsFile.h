#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <expected>

#include <QJsonObject>

#include "commands/AppSettings.h"
#include "platform/AppIdentity.h"

namespace halvora::commands {

/// The settings file's name in the configuration folder.
inline constexpr QLatin1StringView kSettingsFileName{platform::settingsFileName};

/// Takes the values of a settings file's text (a JSON object) over the settings: times in whole
/// milliseconds ("dashboardLinger", "handOverWait", "dashboardAnswerWait", "trayWait",
/// "systemCheckInterval", "transferPollInterval", and in the object "watchdog" every field of
/// vfs::rclone::WatchdogSettings, and the mounts' "probeTimeout" and "cacheLimit", an object of its own,
/// which the watchdog goes by too). A value that is not what its key needs is ignored and keeps the
/// setting as it was; keys this version does not know are left alone. Only writeSettingsValues()
/// writes the file.
/// @param source how the warnings name the file
/// @return one warning for each value ignored (or for a text that is no JSON object at all)
QStringList applySettingsText(const QByteArray& text, const QString& source, AppSettings& settings);

/// Reads the settings file at path over the settings (applySettingsText()); no file changes nothing.
/// @return the warnings, with one for a file that exists and cannot be read
QStringList applySettingsFile(const QString& path, AppSettings& settings);

/// Sets keys of the settings file at path and keeps every other key as it is: a key whose value is
/// null is removed. The file is replaced atomically under its lock (0600); no file yet is an empty one.
/// @return nothing, or why the file stays as it is (one that is not a JSON object is never replaced).
std::expected<void, QString> writeSettingsValues(const QString& path, const QJsonObject& values);

} // namespace halvora::commands
