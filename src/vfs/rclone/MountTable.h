#pragma once

#include <map>
#include <optional>

#include <QString>
#include <QStringList>

namespace halvora::vfs::rclone {

/// One engine mount process started by this run of the application.
struct MountEntry {
    qint64 pid = 0;
    /// The process's start time as the system reports it, to tell it from a later process that reuses the id.
    quint64 startTime = 0;
    /// The drive letter as the mount was asked for it.
    QString letter;
    /// The most the engine may keep in its cache, as it was started with; 0: not known.
    qint64 cacheLimit = 0;
};

/// The drives this run has mounted, keyed by account id (compared exactly).
class MountTable {
public:
    /// Adds an entry, replacing one that is there for the same account.
    void put(const QString& accountId, MountEntry entry);
    /// Removes and returns the entry of an account.
    std::optional<MountEntry> take(const QString& accountId);
    std::optional<MountEntry> find(const QString& accountId) const;
    bool isEmpty() const;
    /// The accounts with an entry.
    QStringList accounts() const;

private:
    std::map<QString, MountEntry> m_entries;
};

} // namespace halvora::vfs::rclone
