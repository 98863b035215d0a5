#pragma once

#include <functional>
#include <memory>

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QStringList>
#include <QTimer>

#include "commands/CommandContext.h"

namespace halvora::commands {
class CommandDispatcher;
struct CommandReply;
} // namespace halvora::commands

namespace halvora::vfs::rclone {
class DriveWatchdog;
class DriverLock;
} // namespace halvora::vfs::rclone

namespace halvora::main {

class DashboardProcess;
class DesktopFunctions;
class SingleInstance;
class TrayIcon;
class TransferPoller;

/// The running application's core: assembles tray, command table, engine driver and watchdog in
/// start-up order, starts the dashboard (a process of its own, with the window and the page) when
/// the window is asked for, and owns every way out of the process. It lives until the process ends
/// and is never destroyed.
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

    /// After the event loop has ended: lets go of the command dispatcher, so that commands that are
    /// still running go on while their replies are dropped.
    void releaseCommands();

    /// After the event loop has ended: lets the dashboard end in order, within its time.
    void endDashboard();

    /// The start-up notification tokens of this launch, taken from the environment before any Qt
    /// object could use them up, for the first dashboard.
    void setActivationTokens(QList<QPair<QByteArray, QByteArray>> tokens);

    /// Ends the process at once with status 0, running nothing of the application.
    [[noreturn]] static void exitNow(int status = 0);

    /// The text of the launch argument that starts the application in the tray.
    static const QString autostartArgument;

private:
    void endOnSignals();
    void installTray();
    void createDesktopFunctions();
    void createDashboard();
    vfs::rclone::DriverLock* buildDriver();
    void firstShow();
    void waitForTray();
    void showWindow();
    /// Runs a call of a peer on the channel as the page's own would run.
    void runCall(const QString& name, const QJsonValue& arguments,
                 std::function<void(const commands::CommandReply&)> reply);
    void serveCommands(vfs::rclone::DriverLock* driver);
    void watchDrives(vfs::rclone::DriverLock* driver);
    void pollTransfers();
    commands::CommandContext commandContext(vfs::rclone::DriverLock* driver);
    void quitUnmounting(vfs::rclone::DriverLock* driver);
    void moveListsOver();
    void runStartupWork();

    std::shared_ptr<const commands::AppSettings> m_settings;
    QStringList m_arguments;
    TrayIcon* m_tray = nullptr;
    DesktopFunctions* m_desktop = nullptr;
    DashboardProcess* m_dashboard = nullptr;
    vfs::rclone::DriverLock* m_driver = nullptr;
    QList<QPair<QByteArray, QByteArray>> m_activationTokens;
    SingleInstance* m_instance = nullptr;
    commands::CommandDispatcher* m_dispatcher = nullptr;
    vfs::rclone::DriveWatchdog* m_watchdog = nullptr;
    TransferPoller* m_transfers = nullptr;
    QTimer m_trayWait;
    int m_trayChecksLeft = 0;
    bool m_quitting = false;
};

} // namespace halvora::main
