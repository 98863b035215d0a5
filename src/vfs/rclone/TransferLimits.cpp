/*
 * Checks, reads and stores the user's upload and download limits in MB/s, turns them into the rate
 * text of the engine's "core/bwlimit" method, and hands that rate to each engine still running.
 * The limit is shared: each engine is given its side's limit divided by the number of live
 * accounts. applyTransferLimits reads the settings file afresh, lists live accounts through
 * EngineControls and calls each engine. applyTransferLimitsLater does the same on a detached
 * thread, but only when at least one limit is set.
 */
#include "vfs/rclone/TransferLimits.h"

#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStringList>
#include <QUrlQuery>

#include "platform/AppIdentity.h"
#include "platform/Files.h"
#include "vfs/rclone/RemoteControl.h"

namespace halvora::vfs::rclone {

namespace {

// Far above any link; a larger number is a typing error.
constexpr double kLargestLimit = 100000;
// A decimal megabyte. sideRate turns it into the engine's KiB per second.
constexpr double kBytesPerMegabyte = 1000000;

const QString kUpload = QStringLiteral("upload");
const QString kDownload = QStringLiteral("download");
const QString kUploadKey = QStringLiteral("uploadLimit");
const QString kDownloadKey = QStringLiteral("downloadLimit");

// For example, 2.5 MB/s over 2 drives is 2500000 / 1024 / 2 = 1220.7, which gives "1221k". A count
// of 0 drives is taken as 1, which keeps the division finite.
QString sideRate(const std::optional<double>& limit, int drives) {
    if (!limit)
        return QStringLiteral("off");
    const double kibPerSecond = *limit * kBytesPerMegabyte / 1024 / std::max(1, drives);
    // Never 0, which the engine reads as no limit.
    return QStringLiteral("%1k").arg(std::max<qint64>(1, std::llround(kibPerSecond)));
}

QJsonValue limitJson(const std::optional<double>& limit) {
    return limit ? QJsonValue(*limit) : QJsonValue(QJsonValue::Null);
}

} // namespace

// A null or missing value means the limit is off. Anything but a JSON number, including a text
// such as "2.5", is refused. A number is kept only if it is above 0 and at most kLargestLimit.
std::expected<std::optional<double>, QString> transferLimitValue(const QJsonValue& value, const QString& direction) {
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    const double limit = value.toDouble(-1);
    if (!value.isDouble() || !std::isfinite(limit) || limit <= 0 || limit > kLargestLimit)
        return std::unexpected(QStringLiteral("The %1 limit must be a number of MB/s above 0 and at most %2, such as "
                                              "2.5. Correct it, or turn the limit off.")
                                   .arg(direction)
                                   .arg(kLargestLimit));
    return limit;
}

QJsonObject transferLimitsJson(const TransferLimits& limits) {
    return {{kUpload, limitJson(limits.upload)}, {kDownload, limitJson(limits.download)}};
}

// The rate has the form "UP:DOWN", and a side with no limit is "off". For example, 2.5 MB/s for
// upload alone over 2 drives gives "1221k:off".
QString engineRate(const TransferLimits& limits, int drives) {
    if (!limits.upload && !limits.download)
        return QStringLiteral("off");
    return sideRate(limits.upload, drives) + u':' + sideRate(limits.download, drives);
}

QString transferLimitsPath(const QString& roamingDataDir) {
    return QDir(QDir(roamingDataDir).filePath(platform::applicationId)).filePath(platform::settingsFileName);
}

// The settings file uses the keys "uploadLimit" and "downloadLimit", unlike the "upload" and
// "download" keys of transferLimitsJson.
QJsonObject transferLimitsSettings(const TransferLimits& limits) {
    return {{kUploadKey, limitJson(limits.upload)}, {kDownloadKey, limitJson(limits.download)}};
}

// A missing or blank file means no limits, while a read error is passed on. A document that is not
// an object gives an empty object, so both values read as off, and the isObject check then refuses
// it.
std::expected<TransferLimits, QString> loadTransferLimits(const QString& roamingDataDir) {
    const QString path = transferLimitsPath(roamingDataDir);
    const auto content = platform::readFileIfExists(path);
    if (!content)
        return std::unexpected(content.error());
    if (!*content || (*content)->trimmed().isEmpty())
        return TransferLimits{};
    const QJsonDocument document = QJsonDocument::fromJson(**content);
    const auto upload = transferLimitValue(document.object().value(kUploadKey), kUpload);
    const auto download = transferLimitValue(document.object().value(kDownloadKey), kDownload);
    if (!document.isObject() || !upload || !download)
        return std::unexpected(QStringLiteral("The transfer limits in %1 cannot be read. Set the limits again.")
                                   .arg(QDir::toNativeSeparators(path)));
    return TransferLimits{*upload, *download};
}

std::expected<void, QString> applyTransferLimits(const QString& roamingDataDir, std::chrono::milliseconds callBound) {
    // Passes run one at a time. Each pass reads the file inside the lock, so each sends the limits
    // the file holds when that pass runs.
    static std::mutex applying;
    const std::lock_guard lock(applying);
    const auto limits = loadTransferLimits(roamingDataDir);
    if (!limits)
        return std::unexpected(limits.error());
    const EngineControls controls(engineControlsDir(roamingDataDir));
    const QStringList accounts = controls.liveAccounts();
    // Shared by every live account, including one that find then skips, so that account's share is
    // given to no engine.
    const QString rate = engineRate(*limits, int(accounts.size()));
    QStringList failures;
    for (const QString& accountId : accounts) {
        const std::optional<EngineControl> control = controls.find(accountId);
        if (!control)
            continue;
        // Each call is bounded by callBound. A failing engine is noted, and the remaining engines
        // are still called.
        const auto applied =
            callEngine(*control, QStringLiteral("core/bwlimit"), QUrlQuery{{QStringLiteral("rate"), rate}}, callBound);
        if (!applied)
            failures << QStringLiteral("The limits could not be given to the drive of %1: %2")
                            .arg(accountId, applied.error().text);
    }
    if (!failures.isEmpty())
        return std::unexpected(failures.join(u' '));
    return {};
}

// An unreadable file counts as no limits here too, through value_or, so no thread starts.
void applyTransferLimitsLater(const QString& roamingDataDir, std::chrono::milliseconds callBound) {
    // Without limits every engine already runs free: it was started so, or told so when they were
    // turned off. Nothing is asked of them then (each change is a line in their logs).
    if (loadTransferLimits(roamingDataDir).value_or(TransferLimits{}) == TransferLimits{})
        return;
    try {
        // Captures by value, since the thread is detached and outlives the caller. Its result is
        // dropped.
        std::thread([roamingDataDir, callBound] {
            static_cast<void>(applyTransferLimits(roamingDataDir, callBound));
        }).detach();
    } catch (const std::system_error&) {
        // No thread: the engines keep the share they have until the next drive comes or goes.
    }
}

} // namespace halvora::vfs::rclone
