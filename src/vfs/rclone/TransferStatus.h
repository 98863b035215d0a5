#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <QJsonObject>
#include <QString>

#include "vfs/rclone/TransferFigures.h"

namespace halvora::vfs::rclone {

class EngineControls;

/// Asks the drives' engines what moves through them, and keeps the last figures of each drive, so
/// that an engine that does not answer in time leaves its last figures in place, marked old. Any
/// thread may ask but one whose event loop must not wait: each question waits at most the bound of
/// two calls. One question per drive runs at a time; who asks meanwhile gets the last figures.
class TransferMonitor {
public:
    TransferMonitor() = default;
    TransferMonitor(const TransferMonitor&) = delete;
    TransferMonitor& operator=(const TransferMonitor&) = delete;

    /// The figures of an account's drive, as transfer_status answers them.
    /// @param cacheDir the engine's cache folder of the account, whose records tell uploads from reads
    /// @param logPath the engine's log, which names the file of an upload that keeps failing
    QJsonObject status(const EngineControls& controls, const QString& accountId, const QString& cacheDir,
                       const QString& logPath, std::chrono::milliseconds callBound);

private:
    struct Drive {
        std::mutex asking;
        std::mutex lastMutex;
        QJsonObject lastCore;
        QJsonObject lastVfs;
    };
    std::shared_ptr<Drive> driveOf(const QString& accountId);

    std::mutex m_mutex;
    std::map<QString, std::shared_ptr<Drive>> m_drives;
};

} // namespace halvora::vfs::rclone
