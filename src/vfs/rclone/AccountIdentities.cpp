/*
 * Keeps the accounts' identities as one JSON object keyed by account id, each value an object with
 * "id" and "name". Every call reads the file anew through platform::readFileIfExists; nothing is
 * cached between calls. find() and all() treat a missing or unparsable file as holding no entries.
 * put() and remove() go through rewrite(), which parses the current content, applies one change
 * and writes the whole object back indented through platform::rewriteFile.
 */
#include "vfs/rclone/AccountIdentities.h"

#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/Files.h"

namespace halvora::vfs::rclone {

namespace {

const QString kFileName = QStringLiteral("accounts.json");
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");

// A damaged file keeps no identity: it must not stop sign-ins for good.
QJsonObject entriesOf(const std::optional<QByteArray>& content) {
    // QJsonDocument::fromJson gives a null document for bytes it cannot parse, and object() of a
    // null or array document is empty. So damaged content reads as no entries instead of an error.
    return content ? QJsonDocument::fromJson(*content).object() : QJsonObject();
}

} // namespace

AccountIdentities::AccountIdentities(QString path)
    : m_path(std::move(path)) {}

AccountIdentities AccountIdentities::besideConfig(const QString& configPath) {
    return AccountIdentities(QFileInfo(configPath).dir().filePath(kFileName));
}

std::expected<std::optional<AccountIdentity>, QString> AccountIdentities::find(const QString& accountId) const {
    const auto content = platform::readFileIfExists(m_path);
    if (!content)
        return std::unexpected(content.error());
    // A missing key, or a value that is not an object, gives an empty object and so an empty id.
    const QJsonObject entry = entriesOf(*content).value(accountId).toObject();
    const QString id = entry.value(kId).toString();
    // An entry without an id counts as not kept, even if it has a name.
    if (id.isEmpty())
        return std::nullopt;
    return AccountIdentity{id, entry.value(kName).toString()};
}

std::expected<std::map<QString, AccountIdentity>, QString> AccountIdentities::all() const {
    const auto content = platform::readFileIfExists(m_path);
    if (!content)
        return std::unexpected(content.error());
    std::map<QString, AccountIdentity> identities;
    const QJsonObject entries = entriesOf(*content);
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        const QJsonObject fields = entry.value().toObject();
        // The same rule as find(): entries with an empty id are left out of the map.
        if (!fields.value(kId).toString().isEmpty())
            identities.emplace(entry.key(),
                               AccountIdentity{fields.value(kId).toString(), fields.value(kName).toString()});
    }
    return identities;
}

namespace {

// The change is applied to the content as read inside rewriteFile, so entries other than the
// changed one are carried over as they stand.
std::expected<void, QString> rewrite(const QString& path, const std::function<void(QJsonObject&)>& change) {
    const platform::LockedFile file{.path = path, .description = QStringLiteral("The list of signed-in accounts")};
    return platform::rewriteFile(file,
                                 [&](const std::optional<QByteArray>& current) -> std::expected<QByteArray, QString> {
                                     QJsonObject entries = entriesOf(current);
                                     change(entries);
                                     return QJsonDocument(entries).toJson(QJsonDocument::Indented);
                                 });
}

} // namespace

std::expected<void, QString> AccountIdentities::put(const QString& accountId, const AccountIdentity& identity) const {
    return rewrite(m_path, [&](QJsonObject& entries) {
        entries.insert(accountId, QJsonObject{{kId, identity.id}, {kName, identity.name}});
    });
}

std::expected<void, QString> AccountIdentities::remove(const QString& accountId) const {
    // No write is made when the file reads fine and keeps no identity for the account. A read
    // error does not stop the call; it goes on to the rewrite.
    if (auto kept = find(accountId); kept && !*kept)
        return {};
    return rewrite(m_path, [&](QJsonObject& entries) { entries.remove(accountId); });
}

} // namespace halvora::vfs::rclone
