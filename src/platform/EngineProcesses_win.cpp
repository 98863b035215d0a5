/*
 * Windows findEngineMounts. The image names derived from the engine path become the accepted
 * program names. Each process that win32::engineProcesses lists is kept when
 * windowsEngineMountPoint finds it mounting the remote with the configuration file, and it is
 * paired with its pid and start time.
 */
#include "platform/EngineProcesses.h"

#include "platform/win32/EngineDrives.h"

namespace halvora::platform {

std::vector<EngineMount> findEngineMounts(const QString& remote, const QString& configPath, const QString& enginePath) {
    const std::filesystem::path engine(enginePath.toStdWString());
    QStringList programNames;
    for (const std::string& name : win32::engineImageNames(engine))
        programNames << QString::fromStdString(name);
    std::vector<EngineMount> found;
    for (const win32::RunningProcess& process : win32::engineProcesses(engine)) {
        const auto mountPoint =
            windowsEngineMountPoint(QString::fromStdString(process.commandLine), remote, configPath, programNames);
        if (mountPoint)
            found.push_back({{static_cast<qint64>(process.id.pid), process.id.startTime}, *mountPoint});
    }
    return found;
}

} // namespace halvora::platform
