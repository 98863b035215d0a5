#pragma once

#include <chrono>
#include <expected>
#include <optional>

#include <QString>

#include "base/StoredNames.h"

namespace halvora::auth::oauth2 {

/// Where the markers live in the platform's secure store, and how long one store operation may
/// take (an unlock prompt of the keyring counts in it).
struct SecureStoreSettings {
    QString service = QString::fromLatin1(base::kSecureStoreService);
    std::chrono::milliseconds timeout{60000};
};

/// The secure-store entry (service "driftmount", user name the account id) whose value
/// "connected" says that an account has been connected. There is no fallback: where the platform
/// has no secure store, every operation fails with the store's text and nothing is written.
class ConnectionMarker {
public:
    static constexpr QLatin1StringView kConnected{"connected"};

    /// Opens the account's entry. A missing entry opens fine, with no value; so does one whose value
    /// is not UTF-8 text.
    /// @return the entry, or the store's error text.
    static std::expected<ConnectionMarker, QString> open(const QString& accountId, const SecureStoreSettings& settings);

    const QString& accountId() const { return m_accountId; }
    /// The value found when the entry was opened; nothing when there was no entry.
    const std::optional<QString>& valueWhenOpened() const { return m_valueWhenOpened; }

    /// @return the stored text, or the store's error text ("No matching entry found in secure
    /// storage" when there is none).
    std::expected<QString, QString> read() const;
    /// @return nothing, or the store's error text.
    std::expected<void, QString> set(const QString& value) const;
    /// @return nothing, or the store's error text ("No matching entry found in secure storage"
    /// when there is none).
    std::expected<void, QString> remove() const;

private:
    ConnectionMarker(QString accountId, SecureStoreSettings settings, std::optional<QString> value)
        : m_accountId(std::move(accountId))
        , m_settings(std::move(settings))
        , m_valueWhenOpened(std::move(value)) {}

    QString m_accountId;
    SecureStoreSettings m_settings;
    std::optional<QString> m_valueWhenOpened;
};

} // namespace halvora::auth::oauth2
