#include "platform/ChildLifetime.h"

#include <csignal>

#include <sys/prctl.h>
#include <unistd.h>

#include <QProcess>

namespace halvora::platform {

void endChildWithThisProcess(QProcess& process) {
    // The signal is tied to the thread that starts the child: QProcess is started from the main
    // thread, which lives as long as the process.
    process.setChildProcessModifier([parent = ::getpid()] {
        // Only async-signal-safe calls here: the child has not run the program yet.
        if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent)
            ::_exit(127);
    });
}

} // namespace halvora::platform
