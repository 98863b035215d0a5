#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QUrl>

namespace halvora::platform {

/// Whether a text is an address the default browser may open: absolute http or https with a host.
bool isWebAddress(const QString& text);

enum class FileManagerView {
    /// Select the item in the folder that holds it.
    RevealItem,
    /// Show the folder's contents.
    OpenFolder,
};

/// Asks the desktop's file manager to show a path (Linux: org.freedesktop.FileManager1 ShowItems or
/// ShowFolders on the session bus). Returns at once; done(taken) runs later on context's thread,
/// false when no file manager took the request. Needs an event loop; nothing is started or run.
void showInFileManager(const QString& path, FileManagerView view, QObject* context, std::function<void(bool)> done);

} // namespace halvora::platform
