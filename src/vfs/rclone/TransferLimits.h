#pragma once

// Halvora's bandwidth limits: one upload and one download limit for all drives together, divided
// equally among the drives whose engines run, and given to each engine at its mount and again
// through its remote control whenever a drive comes or goes.

#include <chrono>
#include <expected>
#include <optional>

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace halvora::vfs::rclone {

/// The limits in MB/s (1 MB = 1,000,000 bytes); none: no limit that way.
struct TransferLimits {
    std::optional<double> upload;
    std::optional<double> download;

    bool operator==(const TransferLimits&) const = default;
};

/// Reads one limit as the page sends it: a number of MB/s above 0, or null for none.
/// @param direction "upload" or "download", as the failure text names it
std::expected<std::optional<double>, QString> transferLimitValue(const QJsonValue& value, const QString& direction);

/// The limits as get_transfer_limits answers them: {"upload": MB/s or null, "download": ...}.
QJsonObject transferLimitsJson(const TransferLimits& limits);

/// The rate one engine gets when the limits are shared by so many drives, in the engine's "up:down"
/// form: each side a whole number of KiB/s ("1953k") or "off"; "off" when neither limits.
QString engineRate(const TransferLimits& limits, int drives);

/// Where the limits are kept: the settings file in the configuration folder, as "uploadLimit" and
/// "downloadLimit" (MB/s; no key: no limit that way) among the other settings.
QString transferLimitsPath(const QString& roamingDataDir);

/// The keys of the settings file that keep the limits; null for a limit that is off.
QJsonObject transferLimitsSettings(const TransferLimits& limits);

/// The kept limits; none when nothing is kept. A file or a limit that cannot be read is a failure.
std::expected<TransferLimits, QString> loadTransferLimits(const QString& roamingDataDir);

/// Gives every running engine that has a remote control its share of the kept limits, at once.
/// Applications of the limits run one at a time, each with what is kept and runs when it starts, so
/// the last one leaves every engine with the current share.
/// @return nothing, or what could not be applied, one engine a sentence.
std::expected<void, QString> applyTransferLimits(const QString& roamingDataDir, std::chrono::milliseconds callBound);

/// applyTransferLimits() on a thread of its own, when limits are kept; returns at once.
void applyTransferLimitsLater(const QString& roamingDataDir, std::chrono::milliseconds callBound);

} // namespace halvora::vfs::rclone
