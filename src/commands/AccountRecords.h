#pragma once

#include <expected>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include "commands/AccountList.h"
#include "vfs/rclone/AccountIdentities.h"

namespace halvora::commands {

/// The drives' records: one file per provider, "<provider>.json" in the accounts folder, each a JSON
/// array of records ("id", "letter", optional "customName"; any other key is kept as it is). Every
/// write replaces a file atomically (a temporary file, synced, then renamed) under a lock that both
/// this process's threads and other processes take, so two writes never interleave. The files are
/// the owner's only, in a folder that is the owner's only.
///
/// A file that cannot be read as such a list is never overwritten: it is set aside as
/// "<provider>.unreadable.json", "<provider>.unreadable_2.json", ... when a new list is started.
///
/// Who signed in to an account (its identity at the provider: a stable id and a readable name) is
/// kept in its record under "identity", {"id", "name"}. That key is this class's own: a saved list
/// keeps each record's stored identity, whatever the list says of it, so that a list saved from an
/// older copy never drops an identity that a sign-in wrote meanwhile. An identity whose account has
/// no record yet (or whose list cannot be read) waits in "identities.json" until the record is saved.
class AccountRecords {
public:
    /// @param beforeReplace called with a list's path when its new content is written beside it and
    ///        about to replace it: lets a test end a writer at that point.
    explicit AccountRecords(QString accountsDir, std::function<void(const QString& path)> beforeReplace = {});

    const QString& folder() const { return m_dir; }
    /// The file of a provider's list.
    QString listPath(const QString& provider) const;

    /// The provider's list. provider: one of the providers' ids.
    /// @return the list, or a text saying why the file could not be read at all.
    std::expected<AccountList, QString> read(const QString& provider) const;
    /// Replaces the provider's list after checking every record; a bad record refuses the whole list,
    /// and an unreadable file is left as it is.
    std::expected<void, QString> save(const QString& provider, const QJsonArray& records) const;
    /// Keeps a text that cannot be used as a list as the provider's unreadable file, so that nothing
    /// of it is lost: as the list's file when the provider has none; when it has one, as the next
    /// numbered unreadable copy. A text that is already kept (a hand-over done again) is not kept twice.
    std::expected<void, QString> saveRaw(const QString& provider, const QByteArray& raw) const;
    /// Sets an unreadable file aside under the next free numbered name and starts an empty list. An
    /// absent list becomes an empty one; a readable list is left as it is.
    std::expected<void, QString> startNewList(const QString& provider) const;
    /// The record of an account id, searched in the provider's list that the id names; nothing if
    /// absent or unreadable.
    std::expected<std::optional<QJsonObject>, QString> find(const QString& accountId) const;

    /// Who signed in to the account: the record's identity, else the one waiting for its record.
    /// @return it, nothing when none is kept, or the text saying why it could not be read.
    std::expected<std::optional<vfs::rclone::AccountIdentity>, QString> identityOf(const QString& accountId) const;
    /// Keeps who signed in to the account (in its record, or waiting for it), or forgets it (nothing).
    std::expected<void, QString> keepIdentity(const QString& accountId,
                                              const std::optional<vfs::rclone::AccountIdentity>& identity) const;
    /// Moves the identities of the store that kept them before beside the engine's configuration
    /// into the records (or to wait for them); an identity the records already hold wins. The old
    /// file is removed once every identity is kept here, and left as it was otherwise.
    std::expected<void, QString> moveIdentitiesOver(const vfs::rclone::AccountIdentities& old) const;

    /// Marks the move of the page's own lists as done: the marker file is written last.
    std::expected<void, QString> markHandedOver() const;
    /// Whether the page's own lists have been moved over.
    bool isHandedOver() const;

    /// Why a list cannot be kept as it is; nothing for a list whose every record is good.
    static std::optional<QString> refusalOf(const QString& provider, const QJsonArray& records);
    /// Why a text is not a provider's list; nothing for a usable list, which is then put in records.
    static std::optional<QString> parse(const QString& provider, const QByteArray& content, QJsonArray* records);

private:
    // Replaces a file at once: a temporary file beside it, synced to disk, then renamed over it.
    std::expected<void, QString> writeAtomically(const QString& path, const QByteArray& content) const;
    // The identities that wait for their records, by account id; a damaged file holds none.
    QJsonObject waitingIdentities() const;
    std::expected<void, QString> writeWaitingIdentities(const QJsonObject& identities) const;
    // Keeps or forgets an identity with the lock held.
    std::expected<void, QString> keepIdentityLocked(const QString& accountId,
                                                    const std::optional<QJsonObject>& identity, bool onlyIfNone) const;

    QString m_dir;
    std::function<void(const QString& path)> m_beforeReplace;
};

} // namespace halvora::commands
