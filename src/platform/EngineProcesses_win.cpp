#include "platform/EngineProcesses.h"

#include <QFileInfo>

#include "platform/Paths.h"
#include "platform/win32/ProcessList.h"

namespace halvora::platform {

std::vector<EngineMount> findEngineMounts(const QString& remote, const QString& configPath, const QString& enginePath) {
    const EngineFileNames shipped = engineFileNames();
    const QStringList programNames{shipped.shipped, shipped.target, QFileInfo(enginePath).fileName()};
    std::vector<std::string> imageNames;
    for (const QString& name : programNames)
        imageNames.push_back(name.toStdString());
    std::vector<EngineMount> found;
    for (const win32::RunningProcess& process : win32::processesNamed(imageNames)) {
        const auto mountPoint =
            windowsEngineMountPoint(QString::fromStdString(process.commandLine), remote, configPath, programNames);
        if (mountPoint)
            found.push_back({{static_cast<qint64>(process.id.pid), process.id.startTime}, *mountPoint});
    }
    return found;
}

} // namespace halvora::platform
