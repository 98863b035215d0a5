#include "vfs/rclone/TransferStatus.h"

#include <QDir>
#include <QUrlQuery>

#include "vfs/rclone/MountArguments.h"
#include "vfs/rclone/PendingUploads.h"
#include "vfs/rclone/RemoteControl.h"

namespace halvora::vfs::rclone {

namespace {

// Enough of the log's end for the last failures: the engine tries each again after a while.
constexpr qint64 kLogTail = 64 * 1024;

} // namespace

std::shared_ptr<TransferMonitor::Drive> TransferMonitor::driveOf(const QString& accountId) {
    const std::lock_guard lock(m_mutex);
    std::shared_ptr<Drive>& slot = m_drives[accountId];
    if (!slot)
        slot = std::make_shared<Drive>();
    return slot;
}

QJsonObject TransferMonitor::status(const EngineControls& controls, const QString& accountId, const QString& cacheDir,
                                    const QString& logPath, std::chrono::milliseconds callBound) {
    // An engine mounted without a remote control (by an earlier version) shows no progress.
    const std::optional<EngineControl> control = controls.find(accountId);
    if (!control)
        return transferStatusUnavailable();
    const std::shared_ptr<Drive> drive = driveOf(accountId);
    // The engine's cache records name the files written through the drive that are not uploaded yet,
    // below the folder of the remote: an entry is an upload when its record says so.
    const QDir records(cacheDir + QStringLiteral("/vfsMeta/") + accountId);
    const auto isUpload = [&records](const QString& name) {
        return !name.isEmpty() && readRecord(records.filePath(name)).pending;
    };

    bool fresh = false;
    QJsonObject core;
    QJsonObject vfs;
    if (std::unique_lock asking(drive->asking, std::try_to_lock); asking.owns_lock()) {
        const auto coreStats = callEngine(*control, QStringLiteral("core/stats"), {}, callBound);
        // The cache's figures can take long while a listing is stuck: they are asked only of an
        // engine that answers, and never keep the transfers' figures from being shown.
        std::optional<QJsonObject> vfsStats;
        if (coreStats) {
            if (auto answered = callEngine(*control, QStringLiteral("vfs/stats"), {}, callBound))
                vfsStats = *answered;
        }
        const std::lock_guard lock(drive->lastMutex);
        if (coreStats)
            drive->lastCore = *coreStats;
        if (vfsStats)
            drive->lastVfs = *vfsStats;
        fresh = coreStats && vfsStats;
        core = drive->lastCore;
        vfs = drive->lastVfs;
    } else {
        const std::lock_guard lock(drive->lastMutex);
        core = drive->lastCore;
        vfs = drive->lastVfs;
    }
    TransferFigures figures = transferFigures(core, vfs, isUpload);
    if (figures.erroredFiles > 0)
        figures.failingFile = lastFailedUpload(QString::fromUtf8(engineLogTail(logPath, kLogTail)));
    return transferStatusJson(figures, !fresh);
}

} // namespace halvora::vfs::rclone
