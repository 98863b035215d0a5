/*
 * Turns SIGTERM and SIGHUP into a call on the context's event loop through a socket pair. The
 * handler writes one byte to one end, and a QSocketNotifier on the other end drains it and calls
 * onExit.
 */
#include "platform/ExitSignals.h"

#include <cerrno>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace halvora::platform {

namespace {

// The handler may only write to a descriptor; the event loop reads the other end.
int signalWriteEnd = -1;

void onSignal(int) {
    // errno is saved and restored so that the interrupted code does not see an error from the
    // write.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalWriteEnd, &byte, 1);
    errno = saved;
}

} // namespace

void callOnExitSignals(QObject* context, std::function<void()> onExit) {
    int ends[2];
    // Without the socket pair no handler is installed, and the signals keep their default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        return;
    signalWriteEnd = ends[0];
    auto* notifier = new QSocketNotifier(ends[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [readEnd = ends[1], onExit] {
        char bytes[16];
        // Reads until the nonblocking socket is empty, so several signals that arrive before the
        // read give a single call.
        while (::read(readEnd, bytes, sizeof bytes) > 0) {
        }
        onExit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

} // namespace halvora::platform
