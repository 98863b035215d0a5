/*
 * Sends the file manager request as one asynchronous D-Bus call on the session bus. It reports to
 * done, on the context's thread, whether a reply without error came back within three seconds.
 */
#include "platform/FileManager.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

namespace halvora::platform {

namespace {

// A file manager that does not answer within this is taken as absent.
constexpr int replyTimeoutMs = 3000;

} // namespace

void showInFileManager(const QString& path, FileManagerView view, QObject* context, std::function<void(bool)> done) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"),
        view == FileManagerView::RevealItem ? QStringLiteral("ShowItems") : QStringLiteral("ShowFolders"));
    // The path goes as one fully encoded file URL; the empty string is the startup id argument.
    message << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued even on failure, so done never runs before showInFileManager returns.
        QMetaObject::invokeMethod(
            context, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    // The watcher is a child of context and the connection uses context, so done is not called
    // after context is gone.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, replyTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done] {
        watcher->deleteLater();
        done(!watcher->isError());
    });
}

} // namespace halvora::platform
