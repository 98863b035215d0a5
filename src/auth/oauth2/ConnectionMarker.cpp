#include "auth/oauth2/ConnectionMarker.h"

#include "base/SecureStoreTexts.h"
#include "platform/SecureStore.h"

namespace halvora::auth::oauth2 {

namespace {

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

std::expected<ConnectionMarker, QString> ConnectionMarker::open(const QString& accountId,
                                                                const SecureStoreSettings& settings) {
    // The store has no "open": reading tells whether it can be used, and a missing entry is an
    // entry without a value yet.
    const auto value =
        platform::readSecureEntry(settings.service.toStdString(), accountId.toStdString(), settings.timeout);
    // An entry whose value is not text is there all the same; it is read as having none.
    if (!value && value.error().kind == base::SecureStoreError::Kind::NotText)
        return ConnectionMarker(accountId, settings, std::nullopt);
    if (!value)
        return std::unexpected(fromStd(value.error().text));
    std::optional<QString> found;
    if (*value)
        found = fromStd(**value);
    return ConnectionMarker(accountId, settings, std::move(found));
}

std::expected<QString, QString> ConnectionMarker::read() const {
    const auto value =
        platform::readSecureEntry(m_settings.service.toStdString(), m_accountId.toStdString(), m_settings.timeout);
    if (!value)
        return std::unexpected(fromStd(value.error().text));
    if (!*value)
        return std::unexpected(fromStd(base::noEntryError().text));
    return fromStd(**value);
}

std::expected<void, QString> ConnectionMarker::set(const QString& value) const {
    const auto written = platform::writeSecureEntry(m_settings.service.toStdString(), m_accountId.toStdString(),
                                                    value.toStdString(), m_settings.timeout);
    if (!written)
        return std::unexpected(fromStd(written.error().text));
    return {};
}

std::expected<void, QString> ConnectionMarker::remove() const {
    const auto removed =
        platform::deleteSecureEntry(m_settings.service.toStdString(), m_accountId.toStdString(), m_settings.timeout);
    if (!removed)
        return std::unexpected(fromStd(removed.error().text));
    return {};
}

} // namespace halvora::auth::oauth2
