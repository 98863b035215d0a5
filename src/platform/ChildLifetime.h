#pragma once

class QProcess;

namespace halvora::platform {

/// Makes the program that process starts end when this process ends, however this one ends, and
/// what it starts in turn with it. Call it before the process is started.
/// Linux: the child is sent SIGTERM when its parent ends (PR_SET_PDEATHSIG), and one whose parent
/// has ended before it could ask for that ends at once. Windows: the child is put in a job of this
/// process's that ends its processes when this process ends.
void endChildWithThisProcess(QProcess& process);

} // namespace halvora::platform
