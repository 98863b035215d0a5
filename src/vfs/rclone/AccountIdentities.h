#pragma once

#include <expected>
#include <map>
#include <optional>

#include <QString>

namespace halvora::vfs::rclone {

/// Who an account is at its provider, as the provider answered after a sign-in.
struct AccountIdentity {
    /// The provider's stable id of the account: it tells two accounts apart whatever they are called.
    QString id;
    /// What the user knows the account by (an e-mail address, a display name); may be empty.
    QString name;

    bool operator==(const AccountIdentity&) const = default;
};

/// The identities of the accounts connected through the browser, in a small JSON file of their own
/// beside the engine's configuration (never in the engine's file, which the engine rewrites), where
/// earlier versions kept them: the drives' records keep them now, and this file is read once to
/// move them over. The file is the owner's only and replaced atomically under its lock file.
class AccountIdentities {
public:
    explicit AccountIdentities(QString path);
    /// The store of the accounts whose remotes are in the configuration at configPath.
    static AccountIdentities besideConfig(const QString& configPath);

    const QString& path() const { return m_path; }

    /// The account's identity; nothing when none is kept (a missing or damaged file keeps none).
    /// @return it, or the system error text when the file cannot be read.
    std::expected<std::optional<AccountIdentity>, QString> find(const QString& accountId) const;
    /// Every identity kept, by account id (a missing or damaged file keeps none).
    std::expected<std::map<QString, AccountIdentity>, QString> all() const;
    /// Keeps the account's identity, replacing the one kept before.
    std::expected<void, QString> put(const QString& accountId, const AccountIdentity& identity) const;
    /// Forgets the account; one that is not kept is fine.
    std::expected<void, QString> remove(const QString& accountId) const;

private:
    QString m_path;
};

} // namespace halvora::vfs::rclone
