#pragma once

#include <functional>
#include <memory>

#include <QJsonValue>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include "commands/CommandContext.h"

class QWebEngineProfile;

namespace halvora::commands {
class CommandDispatcher;
struct CommandReply;
} // namespace halvora::commands

namespace halvora::rclone {
class DriveWatchdog;
class DriverLock;
} // namespace halvora::rclone

namespace halvora::app {

class DesktopFunctions;
class MainWindow;
class PageBridge;
class SingleInstance;
class TrayIcon;

/// The running application: assembles tray, window and engine driver in start-up order and owns
/// every way out of the process. It lives until the process ends and is never destroyed.
class Application : public QObject, public commands::AppControl {
    Q_OBJECT
public:
    /// @param settings the settings made at start-up
    /// @param arguments the command line without the program name
    /// @param instance this process's claim to be the instance, made before the application object
    Application(std::shared_ptr<const commands::AppSettings> settings, QStringList arguments,
                std::unique_ptr<SingleInstance> instance, QObject* parent = nullptr);

    /// Runs start-up. When the engine driver cannot be built, the process ends here with an error
    /// status and the reason on standard error.
    void start();

    /// Posts an exit request with status 0 to the event loop; callable from any thread.
    void requestExit() override;

    /// Asks the desktop on the main thread to open url in the default browser (QDesktopServices).
    std::expected<void, QString> openUrl(const QUrl& url) override;

    /// After the event loop has ended: lets go of the page, its web profile and the command
    /// dispatcher, so that the web engine can shut down and write the page's storage. Commands that
    /// are still running go on; their replies are dropped.
    void releaseWebContent();

    /// Ends the process at once with status 0, running nothing of the application.
    [[noreturn]] static void exitNow(int status = 0);

    /// The text of the launch argument that starts the application in the tray.
    static const QString autostartArgument;

private:
    void endOnSignals();
    void installTray();
    void createWindow();
    rclone::DriverLock* buildDriver();
    void firstShow();
    void waitForTray();
    void showWindow();
    /// Runs a call of a peer on the channel as the page's own would run.
    void runCall(const QString& name, const QJsonValue& arguments,
                 std::function<void(const commands::CommandReply&)> reply);
    void serveCommands(rclone::DriverLock* driver);
    void watchDrives(rclone::DriverLock* driver);
    commands::CommandContext commandContext(rclone::DriverLock* driver);
    void quitUnmounting(rclone::DriverLock* driver);

    std::shared_ptr<const commands::AppSettings> m_settings;
    QStringList m_arguments;
    TrayIcon* m_tray = nullptr;
    QWebEngineProfile* m_profile = nullptr;
    PageBridge* m_bridge = nullptr;
    MainWindow* m_window = nullptr;
    DesktopFunctions* m_desktop = nullptr;
    SingleInstance* m_instance = nullptr;
    commands::CommandDispatcher* m_dispatcher = nullptr;
    rclone::DriveWatchdog* m_watchdog = nullptr;
    QTimer m_trayWait;
    int m_trayChecksLeft = 0;
    bool m_windowIconSet = false;
    bool m_quitting = false;
};

} // namespace halvora::app
