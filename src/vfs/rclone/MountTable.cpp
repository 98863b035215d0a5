/*
 * Keeps the engine mounts of this run in a map keyed by account id: put() adds or replaces, take()
 * returns an entry and removes it, and find() returns a copy and leaves it in place.
 */
#include "vfs/rclone/MountTable.h"

namespace halvora::vfs::rclone {

void MountTable::put(const QString& accountId, MountEntry entry) { m_entries[accountId] = std::move(entry); }

std::optional<MountEntry> MountTable::take(const QString& accountId) {
    const auto it = m_entries.find(accountId);
    if (it == m_entries.end())
        return std::nullopt;
    MountEntry entry = std::move(it->second);
    m_entries.erase(it);
    return entry;
}

std::optional<MountEntry> MountTable::find(const QString& accountId) const {
    const auto it = m_entries.find(accountId);
    if (it == m_entries.end())
        return std::nullopt;
    return it->second;
}

bool MountTable::isEmpty() const { return m_entries.empty(); }

// Ids come in the map's key order, sorted by QString comparison, not in the order they were put.
QStringList MountTable::accounts() const {
    QStringList accounts;
    for (const auto& [accountId, entry] : m_entries)
        accounts << accountId;
    return accounts;
}

} // namespace halvora::vfs::rclone
