/*
 * On Windows the end of the console or session queues onExit onto the context's thread, and skips
 * it once the context has been destroyed.
 */
#include "platform/ExitSignals.h"

#include <QMetaObject>
#include <QPointer>

#include "platform/win32/ConsoleEvents.h"

namespace halvora::platform {

void callOnExitSignals(QObject* context, std::function<void()> onExit) {
    win32::callOnConsoleEnd([context = QPointer<QObject>(context), onExit] {
        if (context)
            QMetaObject::invokeMethod(context, onExit, Qt::QueuedConnection);
    });
}

} // namespace halvora::platform
