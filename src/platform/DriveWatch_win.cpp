/*
 * Windows side of the platform watches. ProcessEndWatch opens the process by its pid and lets a
 * QWinEventNotifier on that handle call the callback when the process ends. The mount table watch,
 * the FUSE queries and driveUse do nothing here and give empty or false results.
 */
#include "platform/DriveWatch.h"

#include <windows.h>

#include <QWinEventNotifier>

namespace halvora::platform {

struct ProcessEndWatch::Impl {
    HANDLE process = nullptr;
    std::unique_ptr<QWinEventNotifier> notifier;
};

ProcessEndWatch::ProcessEndWatch(const ProcessIdentity& process, std::function<void()> ended)
    : m_impl(std::make_unique<Impl>()) {
    // When the process is gone or cannot be opened, the watch has no notifier, isWatching reports
    // false and ended is never called.
    m_impl->process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(process.pid));
    if (!m_impl->process)
        return;
    // The handle becomes signalled when the process ends, also when it had ended before we looked.
    m_impl->notifier = std::make_unique<QWinEventNotifier>(m_impl->process);
    QObject::connect(m_impl->notifier.get(), &QWinEventNotifier::activated,
                     [notifier = m_impl->notifier.get(), ended = std::move(ended)] {
                         // Disabled before ended runs, so a handle that stays signalled does not
                         // fire again.
                         notifier->setEnabled(false);
                         ended();
                     });
}

ProcessEndWatch::~ProcessEndWatch() {
    // The notifier goes before the handle it waits on is closed.
    m_impl->notifier.reset();
    if (m_impl->process)
        ::CloseHandle(m_impl->process);
}

bool ProcessEndWatch::isWatching() const {
    return m_impl->notifier != nullptr;
}

struct MountTableWatch::Impl {};

MountTableWatch::MountTableWatch(std::function<void()>)
    : m_impl(std::make_unique<Impl>()) {}

MountTableWatch::~MountTableWatch() = default;

std::optional<int> fuseWaitingRequests(const QString&, const QString&) {
    return std::nullopt;
}

bool abortFuseConnection(const QString&) {
    return false;
}

DriveUse driveUse(const QString&) {
    return {};
}

} // namespace halvora::platform
