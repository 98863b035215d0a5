#pragma once

#include <expected>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace halvora::platform {

/// What start at login starts, and where the desktop keeps the entry.
struct AutostartEntry {
    /// Linux: the XDG autostart folder ($XDG_CONFIG_HOME/autostart). Unused on Windows.
    QString autostartDir;
    /// The file name of the entry without a folder (Linux: "<application id>.desktop"); on Windows
    /// the name of the Run value.
    QString name;
    /// The display name the desktop shows for the entry.
    QString displayName;
    /// Linux: the lock file that every writer of the entry holds; empty: beside the entry.
    QString lockPath;
    /// The absolute path of the executable to start.
    QString executable;
    QStringList arguments;
};

/// The entry's name for an application: Linux "<application id>.desktop", Windows the display
/// name (the Run value "Halvora").
QString autostartEntryName(const QString& applicationId, const QString& displayName);

/// Makes the desktop start the executable at login. An entry that a user has switched off stays
/// off, and one that starts another copy of the application that still exists is left alone.
std::expected<void, QString> enableAutostart(const AutostartEntry& entry);

/// Removes the entry.
std::expected<void, QString> disableAutostart(const AutostartEntry& entry);

/// Whether the desktop starts an entry at login: it exists and is not switched off.
std::expected<bool, QString> isAutostartEnabled(const AutostartEntry& entry);

/// The text of an XDG desktop entry that starts the executable with the arguments.
QString desktopEntryText(const AutostartEntry& entry);

/// The value of a desktop entry's Exec key: every argument quoted where needed, the executable
/// always, and escaped as the desktop entry format asks.
QString desktopExecValue(const QString& executable, const QStringList& arguments);

/// The executable a desktop entry starts: its TryExec, else the first argument of its Exec; empty
/// when it names none.
QString desktopEntryExecutable(const QString& text);

/// The unescaped value of a key of a desktop entry's [Desktop Entry] group; empty when it is not there.
QString desktopEntryValue(const QString& text, const QString& key);

/// Whether a desktop entry's keys switch it off (Hidden=true or X-GNOME-Autostart-enabled=false).
bool desktopEntryDisabled(const QString& text);

} // namespace halvora::platform
