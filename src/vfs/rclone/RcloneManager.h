#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

#include <QSet>
#include <QString>
#include <QStringList>

#include "platform/Process.h"
#include "vfs/DriveLetter.h"
#include "vfs/Failure.h"
#include "vfs/rclone/MountObserver.h"
#include "vfs/rclone/MountSettings.h"
#include "vfs/rclone/MountTable.h"
#include "vfs/rclone/RemoteControl.h"

namespace halvora::vfs::rclone {

/// Where the engine driver looks for things. Start-up fills it from the platform; tests point it at
/// temporary folders.
struct EngineLocations {
    /// The per-user roaming application data folder; empty when the platform cannot give one.
    QString roamingDataDir;
    /// The application's resource directory (an installed copy's share/halvora, else the folder of the
    /// executable); may be empty. Only an absolute one is searched: a relative path would name a
    /// folder below whichever folder is current, where anyone may have put a program.
    QString resourceDir;
    /// The engine taken when no shipped copy is found (platform::developmentEnginePath()); only an
    /// absolute path is taken.
    QString developmentEnginePath;
    /// A further folder of drive icons for development runs; empty: none. Only an absolute one is
    /// searched.
    QString developmentIconsDir{};
};

/// How a successful mount came about: this call started the drive's engine, or the drive was
/// already there (live, or taken by this account's own engine while this call started).
enum class MountOutcome { EngineStarted, AlreadyMounted };

/// The engine's configuration file below the roaming application data folder.
QString engineConfigPath(const QString& roamingDataDir);

/// The engine driver: finds the engine, owns its configuration file and the drives it mounted.
/// One exists per process; every operation assumes the caller holds the driver's lock.
class RcloneManager {
public:
    /// Builds the driver: creates the configuration directory, takes over an older configuration,
    /// chooses the engine. Fails with "Could not get config dir" or the system error text.
    /// runTimeLimit bounds every engine run but the mounts; one that reaches it is ended.
    static std::expected<std::unique_ptr<RcloneManager>, QString>
    create(const EngineLocations& locations, const MountSettings& mountSettings,
           std::chrono::milliseconds runTimeLimit = platform::kDefaultRunTimeLimit);

    const QString& configPath() const { return m_configPath; }
    const QString& enginePath() const { return m_enginePath; }
    const EngineLocations& locations() const { return m_locations; }
    const MountSettings& mountSettings() const { return m_mountSettings; }
    std::chrono::milliseconds runTimeLimit() const { return m_runTimeLimit; }

    std::expected<platform::ProcessOutput, platform::ProcessError>
    runHidden(const QString& program, const QStringList& arguments,
              const std::optional<QByteArray>& input = std::nullopt) const;
    std::expected<platform::ProcessOutput, platform::ProcessError>
    runEngine(const QStringList& arguments, const std::optional<QByteArray>& input = std::nullopt) const;

    /// The engine-obscured form of a secret, which is handed to the engine on standard input.
    std::expected<QString, QString> obscure(const QString& secret) const;
    /// Replaces the section of a remote in place, or appends it; the file is rewritten atomically.
    std::expected<void, QString> writeRemoteSection(const QString& name, const QString& sectionText);
    /// Removes a remote's section, which holds its token or password: the engine removes it, and
    /// what the engine leaves is removed by a rewrite of the file under its lock file.
    /// @return nothing once the file holds no section of the remote, or a text saying why it still does.
    std::expected<void, QString> deleteRemote(const QString& name);

    /// Mounts an account's remote as the drive with the given letter, and says whether an engine was
    /// started for it, or why the drive could not be mounted.
    std::expected<MountOutcome, vfs::Failure> mount(const QString& accountId, const vfs::DriveLetter& letter,
                                                    const std::optional<QString>& customName);
    /// Takes an account's drive down and stops its engine; never fails.
    void unmount(const QString& accountId);
    /// unmount(), then a look at what is left of the drive.
    /// @return nothing, or what is still there ("its engine (process N) is still running", "<mount
    /// point> is still mounted"), joined by "; ".
    std::expected<void, QString> unmountAndCheck(const QString& accountId);
    /// Whether the user took the account's drive down (an unmount or a logout, through
    /// unmountAndCheck()) in this run and has not mounted it since: work that the application does
    /// by itself, such as the start-up pass, leaves such a drive down.
    bool isDownByUser(const QString& accountId) const { return m_downByUser.contains(accountId); }
    /// Brings a drive that died or hangs back: ends its engine at once, cuts or lazily unmounts what is
    /// left of its mount and mounts it again with the same cache, so its pending uploads resume.
    std::expected<void, vfs::Failure> restartDrive(const WatchedDrive& drive);
    /// Mounts a live drive again with the cache limit it would get now: the engine takes the drive
    /// down gracefully, which keeps in the cache what waits to be uploaded, and the new engine, with
    /// the same cache, uploads it. Does nothing when the drive would not get a lower limit, or while
    /// a file on it is open for writing.
    /// @return whether the drive was mounted again, or why mounting it failed.
    std::expected<bool, vfs::Failure> remountDrive(const WatchedDrive& drive);

    /// How big an account's cache may grow if it were mounted now, sharing its disk with the caches
    /// of the other drives this driver runs.
    CacheLimit cacheLimitFor(const QString& accountId) const;

    /// Who is told of drives coming up and going down; null: nobody. Set before the driver is shared.
    void setMountObserver(MountObserver* observer) { m_observer = observer; }

    MountTable& mountTable() { return m_mounts; }

private:
    RcloneManager() = default;
    std::expected<MountOutcome, vfs::Failure> mountDrive(const QString& accountId, const vfs::DriveLetter& letter,
                                                         const std::optional<QString>& customName);
    std::expected<void, QString> takeDown(const QString& accountId);
    /// Reads the port of a started engine's remote control from its log and keeps the record that
    /// reaches it; then the running engines get their share of the limits again.
    void keepRemoteControl(const QString& accountId, EngineControl control, const QString& logPath);

    EngineLocations m_locations;
    MountSettings m_mountSettings;
    std::chrono::milliseconds m_runTimeLimit = platform::kDefaultRunTimeLimit;
    QString m_configPath;
    QString m_enginePath;
    MountTable m_mounts;
    QSet<QString> m_downByUser;
    MountObserver* m_observer = nullptr;
};

} // namespace halvora::vfs::rclone
