#include "vfs/rclone/RcloneManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include "platform/AppIdentity.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "vfs/rclone/EngineConfig.h"

namespace halvora::vfs::rclone {

namespace {

const QString kConfigFileName = QStringLiteral("rclone.conf");

// Copies the configuration of an older version of the application when there is none yet; the
// older file stays where it is. A copy that fails is no reason to stop.
void takeOverOlderConfig(const QString& roamingDataDir, const QString& configPath) {
    if (QFileInfo::exists(configPath))
        return;
    const QDir roaming(roamingDataDir);
    for (const QString& folder : {QStringLiteral("com.mirel.canopy-app"), QStringLiteral("canopy-app")}) {
        const QString older = roaming.filePath(folder + QLatin1Char('/') + kConfigFileName);
        if (!QFileInfo::exists(older))
            continue;
        if (QFile::copy(older, configPath))
            QFile::setPermissions(configPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return;
    }
}

// The shipped engine beside the application, else the development engine; never a path below the
// current directory, where another user may have put a program of theirs. With neither an absolute
// resource directory nor an absolute development engine there is no engine: an empty path, which
// fails to start.
QString chooseEngine(const EngineLocations& locations) {
    const QString shipped =
        QDir::isAbsolutePath(locations.resourceDir)
            ? QDir(locations.resourceDir).filePath(QStringLiteral("binaries/") + platform::engineFileNames().shipped)
            : QString();
    if (!shipped.isEmpty() && QFileInfo::exists(shipped))
        return shipped;
    if (QDir::isAbsolutePath(locations.developmentEnginePath))
        return QDir::cleanPath(locations.developmentEnginePath);
    return shipped;
}

} // namespace

QString engineConfigPath(const QString& roamingDataDir) {
    return QDir(QDir(roamingDataDir).filePath(platform::applicationId)).filePath(kConfigFileName);
}

std::expected<std::unique_ptr<RcloneManager>, QString> RcloneManager::create(const EngineLocations& locations,
                                                                             const MountSettings& mountSettings,
                                                                             std::chrono::milliseconds runTimeLimit) {
    if (locations.roamingDataDir.isEmpty())
        return std::unexpected(QStringLiteral("Could not get config dir"));
    const QString configDir = QDir(locations.roamingDataDir).filePath(platform::applicationId);
    if (auto made = platform::makePrivateDirectory(configDir); !made)
        return std::unexpected(made.error());

    std::unique_ptr<RcloneManager> manager(new RcloneManager());
    manager->m_locations = locations;
    manager->m_mountSettings = mountSettings;
    manager->m_runTimeLimit = runTimeLimit;
    manager->m_configPath = engineConfigPath(locations.roamingDataDir);
    takeOverOlderConfig(locations.roamingDataDir, manager->m_configPath);
    manager->m_enginePath = chooseEngine(locations);
    return manager;
}

std::expected<platform::ProcessOutput, platform::ProcessError>
RcloneManager::runHidden(const QString& program, const QStringList& arguments,
                         const std::optional<QByteArray>& input) const {
    return platform::runHidden(program, arguments, input, m_runTimeLimit, QStringLiteral("The engine"));
}

std::expected<platform::ProcessOutput, platform::ProcessError>
RcloneManager::runEngine(const QStringList& arguments, const std::optional<QByteArray>& input) const {
    return runHidden(m_enginePath, arguments, input);
}

std::expected<QString, QString> RcloneManager::obscure(const QString& secret) const {
    // The engine reads the secret as one line from standard input: on the command line every local
    // user could read it, and a secret starting with "-" would be taken for an option.
    if (secret.contains(QLatin1Char('\n')) || secret.contains(QLatin1Char('\r')))
        return std::unexpected(QStringLiteral("The password cannot contain a line break"));
    const auto run = runEngine({QStringLiteral("obscure"), QStringLiteral("-")}, secret.toUtf8() + '\n');
    if (!run)
        return std::unexpected(QStringLiteral("Failed to execute rclone obscure: ") + run.error().text);
    if (run->exitCode != 0)
        return std::unexpected(QStringLiteral("Failed to obscure password: ") + QString::fromUtf8(run->standardError));
    return QString::fromUtf8(run->standardOutput).trimmed();
}

std::expected<void, QString> RcloneManager::writeRemoteSection(const QString& name, const QString& sectionText) {
    return EngineConfig(m_configPath).writeRemoteSection(name, sectionText);
}

std::expected<void, QString> RcloneManager::deleteRemote(const QString& name) {
    // A name that cannot head a section has none to delete, and must not reach the engine's command line.
    if (!checkRemoteName(name))
        return {};
    const EngineConfig config(m_configPath);
    QString engineFailure;
    {
        // The engine rewrites the whole file; under the lock another instance's write is not lost.
        // Without the lock the engine still runs, as what it leaves is removed below.
        QLockFile lock(config.lockPath());
        lock.tryLock(config.lockTimeout());
        const auto run = runEngine(
            {QStringLiteral("config"), QStringLiteral("delete"), name, QStringLiteral("--config"), m_configPath});
        if (!run)
            engineFailure = run.error().text;
        else if (run->exitCode != 0)
            engineFailure = QString::fromUtf8(run->standardError).trimmed();
        if (run && run->exitCode != 0 && engineFailure.isEmpty())
            engineFailure = QStringLiteral("exit status %1").arg(run->exitCode);
    }
    // The section holds the account's token and client secret: what the engine did not remove is
    // removed here, and only a file without it counts.
    if (config.hasRemoteSection(name) == false)
        return {};
    const auto removed = config.removeRemoteSection(name);
    if (removed && config.hasRemoteSection(name) == false)
        return {};
    QString reason = removed ? QStringLiteral("The configuration file %1 still held it after it was rewritten.")
                                   .arg(QDir::toNativeSeparators(m_configPath))
                             : removed.error();
    if (!engineFailure.isEmpty())
        reason = QStringLiteral("The engine could not remove it (%1). ").arg(engineFailure) + reason;
    return std::unexpected(reason);
}

} // namespace halvora::vfs::rclone
