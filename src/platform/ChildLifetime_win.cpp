#include "platform/ChildLifetime.h"

#include <QObject>
#include <QProcess>

#include "platform/win32/ChildProcess.h"

namespace halvora::platform {

void endChildWithThisProcess(QProcess& process) {
    // The child is put in the job as soon as it runs; a child that could not be put there still
    // ends with this process's channel to it, which it watches.
    QObject::connect(&process, &QProcess::started, &process, [&process] {
        (void)win32::endWithThisProcess(static_cast<unsigned long>(process.processId()));
    });
}

} // namespace halvora::platform
