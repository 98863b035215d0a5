/*
 * Asks Explorer synchronously to reveal the item or open the folder. It then queues done with
 * whether the call succeeded, so done still runs later, as on Linux.
 */
#include "platform/FileManager.h"

#include "platform/win32/ShellView.h"

namespace halvora::platform {

void showInFileManager(const QString& path, FileManagerView view, QObject* context, std::function<void(bool)> done) {
    const std::filesystem::path item(path.toStdWString());
    const bool taken = view == FileManagerView::RevealItem ? win32::revealInExplorer(item).has_value()
                                                           : win32::openFolderInExplorer(item).has_value();
    QMetaObject::invokeMethod(
        context, [done, taken] { done(taken); }, Qt::QueuedConnection);
}

} // namespace halvora::platform
