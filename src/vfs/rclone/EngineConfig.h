#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <optional>

#include <QString>

#include "platform/Files.h"

namespace halvora::vfs::rclone {

/// Checks that a remote name can stand in a section header of the engine's configuration: it must
/// not be empty nor contain a line break, "[" or "]".
/// @return nothing, or a text saying why the name is refused.
std::expected<void, QString> checkRemoteName(const QString& name);

/// Checks that the engine reads a value back unchanged from a "key = value" line, also after it has
/// saved the file itself (a token refresh rewrites every section). The engine trims a value, reads
/// one that starts with a backtick or three double quotes as quoted, and on saving writes such
/// values in forms it then reads differently or cannot read at all; its quoted form therefore does
/// not survive its own save, and those values are refused instead.
/// @return the value to put after "key = ", or a text that names the field (fieldName, as the user
/// knows it) and says what to change.
std::expected<QString, QString> configValue(const QString& value, const QString& fieldName);

/// The line "key = value" and its line feed, with the value as configValue() writes it.
std::expected<QString, QString> configLine(const QString& key, const QString& value, const QString& fieldName);

/// The configuration text with the section of a remote replaced, or appended when it has none.
/// The section's header is "[" + name + "]" standing as a whole line; the old section runs to the
/// line feed before the next line that starts with "[", or to the end. Everything else is kept
/// byte for byte.
QString replaceRemoteSection(const QString& content, const QString& name, const QString& sectionText);

/// The configuration text with the "token" line of a remote's section replaced (added at the end of
/// the section when it has none); every other line is kept byte for byte. Nothing when the remote
/// has no section.
std::optional<QString> replaceRemoteToken(const QString& content, const QString& name, const QString& tokenObject);

/// The text of a remote's section as replaceRemoteSection() cuts it out, so that putting it back
/// with replaceRemoteSection() gives the content it came from; nothing when the remote has none.
std::optional<QString> remoteSection(const QString& content, const QString& name);

/// The configuration text without the section of a remote (and the line feed that followed it);
/// everything else is kept byte for byte. Content without the section is returned as it is.
QString removeRemoteSection(const QString& content, const QString& name);

/// The value of a key in a remote's section ("client_id"), when the section has the key.
std::optional<QString> remoteValue(const QString& content, const QString& name, const QString& key);

/// The engine's configuration file ("rclone.conf"): one section per remote, in UTF-8.
class EngineConfig {
public:
    /// lockTimeout: how long a rewrite waits for the lock file. By default it outlasts the age at
    /// which a lock left by a process that ended before writing its id counts as stale (30 s).
    explicit EngineConfig(QString path, std::chrono::milliseconds lockTimeout = std::chrono::seconds(40));

    const QString& path() const { return m_path; }
    std::chrono::milliseconds lockTimeout() const { return m_lockTimeout; }
    /// The lock file beside the configuration that every rewrite of it holds.
    QString lockPath() const;

    /// Replaces the section of a remote in place, or appends it. The file is read under the lock
    /// file just before it is replaced, and replaced atomically; it is readable by its owner only.
    /// An existing file that cannot be read, or is not UTF-8, is left as it is.
    /// @return nothing, or a text saying what failed (the system error text where the system failed).
    std::expected<void, QString> writeRemoteSection(const QString& name, const QString& sectionText) const;
    /// The same through a file description of the caller's (a test's steps, a shorter wait).
    std::expected<void, QString> writeRemoteSection(const QString& name, const QString& sectionText,
                                                    const platform::LockedFile& file) const;

    /// Removes the section of a remote, under the lock file, as writeRemoteSection() writes; a remote
    /// without a section is no failure.
    std::expected<void, QString> removeRemoteSection(const QString& name) const;
    /// Whether the file holds a section of the remote; nothing when the file is there but cannot be
    /// read.
    std::optional<bool> hasRemoteSection(const QString& name) const;

    /// Replaces only the token of a remote, under the lock file, as writeRemoteSection() writes.
    std::expected<void, QString> writeRemoteToken(const QString& name, const QString& tokenObject) const;
    /// The whole file as text; nothing when it cannot be read.
    std::optional<QString> read() const;

    /// The file, its lock, its time limit and the engine's own way of saving it, for a rewrite
    /// through platform::rewriteFile().
    platform::LockedFile lockedFile() const;

private:
    // Rewrites the file's text under the lock file; text that is not UTF-8 is left as it is.
    std::expected<void, QString> rewriteText(const platform::LockedFile& file,
                                             const std::function<QString(const QString&)>& transform,
                                             const std::function<bool(const QString&)>& isWritten) const;

    QString m_path;
    std::chrono::milliseconds m_lockTimeout;
};

} // namespace halvora::vfs::rclone
