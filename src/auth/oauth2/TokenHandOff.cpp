#include "auth/oauth2/TokenHandOff.h"

#include <vector>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>

#include "auth/oauth2/AccountLookup.h"
#include "vfs/rclone/EngineConfig.h"

namespace halvora::auth::oauth2 {

namespace {

const QString kNoDriveText = QStringLiteral("Could not find your OneDrive drive. Please try connecting again.");

// A JSON string with its quotes, escaped as JSON requires.
QString jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// A value that stands alone on a line of the configuration: Graph's answer must not be able to add
// lines (or sections) to it.
bool fitsOnOneLine(const QString& value) {
    return !value.isEmpty() &&
           std::ranges::none_of(value, [](QChar c) { return c.category() == QChar::Other_Control; });
}

// Puts the marker back as the hand-off found it, when this hand-off is what made it "connected".
void undoMarker(const ConnectionMarker& marker) {
    const std::optional<QString>& before = marker.valueWhenOpened();
    if (before == QString(ConnectionMarker::kConnected))
        return;
    if (before)
        marker.set(*before);
    else
        marker.remove();
}

} // namespace

std::optional<OneDriveDrive> lookupOneDriveDrive(const QString& accessToken, const GraphSettings& settings) {
    QUrl url = settings.baseUrl;
    url.setPath(url.path().chopped(url.path().endsWith(QLatin1Char('/')) ? 1 : 0) + QStringLiteral("/v1.0/me/drive"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
    const std::optional<FetchedAnswer> answer = fetchWithin(request, false, settings.timeout);
    if (!answer)
        return std::nullopt;
    // The body counts whatever the status: Graph's error object has no "id".
    const QJsonDocument body = QJsonDocument::fromJson(answer->body);
    const QJsonValue id = body.object().value(QStringLiteral("id"));
    const QJsonValue type = body.object().value(QStringLiteral("driveType"));
    if (!body.isObject() || !id.isString() || !type.isString())
        return std::nullopt;
    if (!fitsOnOneLine(id.toString()) || !fitsOnOneLine(type.toString()))
        return std::nullopt;
    return OneDriveDrive{id.toString(), type.toString(), body.object()};
}

QString tokenObject(const TokenPair& tokens) {
    // Without a refresh token an expired token is refused by the engine; the zero time never expires.
    const QString expiry =
        tokens.refreshToken.isEmpty() ? QStringLiteral("0001-01-01T00:00:00Z") : QStringLiteral("1970-01-01T00:00:00Z");
    return QStringLiteral("{\"access_token\":") + jsonString(tokens.accessToken) +
           QStringLiteral(",\"refresh_token\":") + jsonString(tokens.refreshToken) +
           QStringLiteral(",\"token_type\":\"Bearer\",\"expiry\":") + jsonString(expiry) + QLatin1Char('}');
}

std::expected<QString, QString> remoteSection(const QString& accountId, const ProviderEntry& entry,
                                              const QString& token, const std::optional<OneDriveDrive>& drive) {
    struct Line {
        QString key;
        QString value;
        QString fieldName;
    };
    std::vector<Line> lines{{QStringLiteral("type"), entry.backendName, QStringLiteral("engine backend name")}};
    if (!entry.clientId.isEmpty()) {
        lines.push_back({QStringLiteral("client_id"), entry.clientId, QStringLiteral("client id")});
        lines.push_back({QStringLiteral("client_secret"), entry.clientSecret, QStringLiteral("client secret")});
    }
    lines.push_back({QStringLiteral("token"), token, QStringLiteral("token")});
    if (!entry.apiHostname.isEmpty())
        lines.push_back({QStringLiteral("hostname"), entry.apiHostname, QStringLiteral("API host name")});
    if (drive) {
        lines.push_back({QStringLiteral("drive_id"), drive->id, QStringLiteral("OneDrive drive id")});
        lines.push_back({QStringLiteral("drive_type"), drive->type, QStringLiteral("OneDrive drive type")});
    }
    QString section = QLatin1Char('[') + accountId + QStringLiteral("]\n");
    for (const Line& line : lines) {
        const auto text = vfs::rclone::configLine(line.key, line.value, line.fieldName);
        if (!text)
            return std::unexpected(text.error());
        section += *text;
    }
    return section;
}

namespace {

// The hand-off of either sign-in: token is the remote's token value, accessToken what Graph is asked with.
std::expected<void, QString> handOff(const QString& accountId, const ProviderEntry& entry, const QString& token,
                                     const QString& accessToken, const HandOffServices& services) {
    // A value the engine would misread is refused before anything is written.
    if (const auto checked = remoteSection(accountId, entry, token, std::nullopt); !checked)
        return std::unexpected(checked.error());
    auto marker = ConnectionMarker::open(accountId, services.markers);
    if (!marker)
        return std::unexpected(marker.error());
    if (auto set = marker->set(QString(ConnectionMarker::kConnected)); !set)
        return std::unexpected(set.error());

    // Asked before the lock: a slow provider must not hold up the other drives' commands.
    std::optional<AccountIdentity> identity;
    if (entry.accountLookup && !entry.driveInRemote)
        identity = lookupAccount(accessToken, *entry.accountLookup, entry.apiHostname);

    const auto driver = services.driver.lock();
    std::optional<OneDriveDrive> drive;
    if (entry.driveInRemote) {
        // The engine refuses a OneDrive remote without its drive before it even connects, so an
        // account without one could never be mounted.
        drive = lookupOneDriveDrive(accessToken, services.graph);
        if (!drive) {
            undoMarker(*marker);
            return std::unexpected(kNoDriveText);
        }
        if (entry.accountLookup)
            identity = identityFromAnswer(drive->answer, entry.accountLookup->idField, entry.accountLookup->nameField);
    }
    const auto section = remoteSection(accountId, entry, token, drive);
    if (!section) {
        undoMarker(*marker);
        return std::unexpected(section.error());
    }
    if (auto written = driver->writeRemoteSection(accountId, *section); !written) {
        // A marker without its remote would show the account as connected while every mount fails.
        undoMarker(*marker);
        return std::unexpected(written.error());
    }
    // An identity kept from an earlier sign-in is not this token's. The account is connected either
    // way: a store that cannot be written only leaves the account's name unknown.
    if (services.keepIdentity)
        (void)services.keepIdentity(accountId, identity);
    return {};
}

} // namespace

std::expected<void, QString> handOffTokens(const QString& accountId, const ProviderEntry& entry,
                                           const TokenPair& tokens, const HandOffServices& services) {
    return handOff(accountId, entry, tokenObject(tokens), tokens.accessToken, services);
}

std::expected<void, QString> handOffEngineToken(const QString& accountId, const ProviderEntry& entry,
                                                const EngineToken& token, const HandOffServices& services) {
    // Without client lines the engine refreshes under the registration it signed in with: its own.
    ProviderEntry engineEntry = entry;
    engineEntry.clientId.clear();
    engineEntry.clientSecret.clear();
    if (!token.hostname.isEmpty())
        engineEntry.apiHostname = token.hostname;
    const QString accessToken =
        QJsonDocument::fromJson(token.token.toUtf8()).object().value(QStringLiteral("access_token")).toString();
    return handOff(accountId, engineEntry, token.token, accessToken, services);
}

} // namespace halvora::auth::oauth2
