#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "platform/Process.h"
#include "vfs/rclone/MountObserver.h"
#include "vfs/rclone/MountSettings.h"
#include "vfs/rclone/MountTable.h"

namespace halvora::rclone {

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
    /// Lets the engine remove a remote's section; only a failure to start the engine is an error.
    std::expected<void, QString> deleteRemote(const QString& name);

    /// Mounts an account's remote as the drive with the given letter (a single ASCII letter), and
    /// says whether an engine was started for it.
    std::expected<MountOutcome, QString> mount(const QString& accountId, const QString& letter,
                                               const std::optional<QString>& customName);
    /// Takes an account's drive down and stops its engine; never fails.
    void unmount(const QString& accountId);
    /// Brings a drive that died or hangs back: ends its engine at once, cuts or lazily unmounts what is
    /// left of its mount and mounts it again with the same cache, so its pending uploads resume.
    std::expected<void, QString> restartDrive(const WatchedDrive& drive);

    /// How big an account's cache may grow if it were mounted now.
    CacheLimit cacheLimitFor(const QString& accountId) const;

    /// Who is told of drives coming up and going down; null: nobody. Set before the driver is shared.
    void setMountObserver(MountObserver* observer) { m_observer = observer; }

    MountTable& mountTable() { return m_mounts; }

private:
    RcloneManager() = default;
    std::expected<MountOutcome, QString> mountDrive(const QString& accountId, const QString& letter,
                                                    const std::optional<QString>& customName);
    void takeDown(const QString& accountId);

    EngineLocations m_locations;
    MountSettings m_mountSettings;
    std::chrono::milliseconds m_runTimeLimit = platform::kDefaultRunTimeLimit;
    QString m_configPath;
    QString m_enginePath;
    MountTable m_mounts;
    MountObserver* m_observer = nullptr;
};

} // namespace halvora::rclone
