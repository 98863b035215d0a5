#include "platform/MountProcess.h"

#include "platform/SystemError.h"
#include "platform/win32/ChildProcess.h"

namespace halvora::platform {

namespace {

win32::ProcessId native(const ProcessIdentity& process) {
    return {static_cast<unsigned long>(process.pid), process.startTime};
}

} // namespace

std::expected<ProcessIdentity, QString> startMountProcess(const QString& program, const QStringList& arguments,
                                                          const QString& errorLogPath, const QStringList& environment) {
    std::vector<std::string> items;
    for (const QString& argument : arguments)
        items.push_back(argument.toStdString());
    std::vector<std::string> variables;
    for (const QString& variable : environment)
        variables.push_back(variable.toStdString());
    const auto started = win32::startDetached(program.toStdWString(), items, errorLogPath.toStdWString(), variables);
    if (!started)
        return std::unexpected(systemErrorText(static_cast<int>(started.error())));
    return ProcessIdentity{static_cast<qint64>(started->pid), started->startTime};
}

std::optional<quint64> processStartTime(qint64 pid) {
    return win32::processStartTime(static_cast<unsigned long>(pid));
}

bool hasExited(const ProcessIdentity& process) {
    return win32::hasExited(native(process));
}

// The engine runs in a hidden console of its own and leads its own process group: Ctrl+Break is
// the request to end that it takes as an interrupt. Where it cannot be sent, the process is ended.
void terminateProcess(const ProcessIdentity& process) {
    if (!win32::interruptEngine(native(process)).has_value())
        win32::killProcess(native(process));
}

void killProcess(const ProcessIdentity& process) {
    win32::killProcess(native(process));
}

} // namespace halvora::platform
