#pragma once

#include <functional>

#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include "platform/Autostart.h"

namespace halvora::commands {
struct CommandReply;
}

namespace halvora::app {

class MainWindow;

/// What the desktop functions reach besides the window.
struct DesktopSettings {
    /// The folder below which drive letters get their folders.
    QString mountRoot;
    /// The application's resource folder (the notification picture lives below it).
    QString resourceDir;
    /// The start-at-login entry of this executable.
    platform::AutostartEntry autostart;
    /// Whether the tray icon is shown now.
    std::function<bool()> hasTray;
};

/// The desktop functions the page may call ("window|minimize", "app|version", ...), run on the main
/// thread. Names the page may not use are refused before anything happens. Work that can wait on
/// another process (a notification, a look at a path on a drive) runs off the main thread.
class DesktopFunctions : public QObject {
    Q_OBJECT
public:
    using Reply = std::function<void(const commands::CommandReply&)>;

    DesktopFunctions(MainWindow* window, DesktopSettings settings, QObject* parent = nullptr);

    /// Runs a function; reply is called exactly once, later, on the main thread.
    void call(const QString& name, const QJsonValue& arguments, Reply reply);

    /// The window's state as the "window-state" event carries it.
    QJsonObject windowState() const;

    /// Sends an event of the core to the page, if the page listens to it.
    void emitToPage(const QString& name, const QJsonValue& payload);

signals:
    /// An event for the page; sent only for events the page listens to.
    void eventForPage(const QString& name, const QJsonValue& payload);

private:
    void run(const QString& name, const QJsonObject& arguments, Reply reply);
    void runWindow(const QString& function, const QJsonObject& arguments, Reply reply);
    void runOpener(const QString& function, const QString& path, Reply reply);
    void onWindowStateChanged();

    QPointer<MainWindow> m_window;
    DesktopSettings m_settings;
    QSet<QString> m_listened;
    QJsonObject m_lastState;
};

} // namespace halvora::app
