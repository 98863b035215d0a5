#include "Application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QCoreApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QWebEngineProfile>

#include "MainWindow.h"
#include "PageBridge.h"
#include "TrayIcon.h"
#include "UiSchemeHandler.h"
#include "commands/CommandDispatcher.h"
#include "commands/DriverLock.h"
#include "vfs/rclone/RcloneManager.h"

namespace halvora::app {

namespace {

// At login the tray host often starts after the applications, so a start in the tray looks for one
// this often, as long as the settings say, before it shows the window instead.
constexpr std::chrono::milliseconds trayCheckInterval{250};

QIcon applicationIcon() {
    QIcon icon;
    for (const char* file : {":/icons/32.png", ":/icons/128x128.png", ":/icons/256.png"})
        icon.addFile(QString::fromLatin1(file));
    return icon;
}

void printError(const QString& text) {
    std::fputs(qPrintable(text + u'\n'), stderr);
    std::fflush(stderr);
}

} // namespace

const QString Application::autostartArgument = QStringLiteral("--autostart");

Application::Application(std::shared_ptr<const commands::AppSettings> settings, QStringList arguments, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_arguments(std::move(arguments)) {}

void Application::start() {
    QApplication::setWindowIcon(applicationIcon());
    // Closing the window ends the application, which it says itself (MainWindow::closed).
    QApplication::setQuitOnLastWindowClosed(false);

    installTray();
    createWindow();
    // The driver is built before the window is first shown, so that a start-up that fails never
    // shows a window.
    commands::DriverLock* driver = buildDriver();
    firstShow();
    serveCommands(driver);
}

void Application::installTray() {
    m_tray = new TrayIcon(QApplication::windowIcon(), this);
    connect(m_tray, &TrayIcon::showRequested, this, [this] {
        if (m_window)
            m_window->showAndFocus();
    });
    connect(m_tray, &TrayIcon::quitRequested, this, [] { exitNow(); });
    m_tray->show();
}

void Application::createWindow() {
    // A named profile keeps the page's local storage between runs (the default one is off the record).
    m_profile = new QWebEngineProfile(QStringLiteral("main"), this);
    m_profile->installUrlSchemeHandler(UiSchemeHandler::scheme, new UiSchemeHandler(QStringLiteral(":/ui"), m_profile));
    m_bridge = new PageBridge(this);
    m_window = new MainWindow(m_profile, m_bridge);
    connect(m_window, &MainWindow::closed, this, [] { QCoreApplication::exit(0); });
}

commands::DriverLock* Application::buildDriver() {
    auto driver = rclone::RcloneManager::create(m_settings->engineLocations(), m_settings->mountSettings());
    if (!driver) {
        printError(QStringLiteral("Failed to initialize rclone manager: ") + driver.error());
        exitNow(EXIT_FAILURE);
    }
    return new commands::DriverLock(std::move(*driver));
}

void Application::firstShow() {
    const bool autostart = m_arguments.contains(autostartArgument);
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (!autostart) {
        if (!trayAvailable)
            printError(QStringLiteral("No system tray is available: the tray icon cannot be shown."));
        m_window->showAndFocus();
        return;
    }
    if (!trayAvailable)
        waitForTray();
}

// Without a tray the application would be an invisible process, so the window takes its place
// when no tray host has appeared in time. The wait runs on the event loop: commands are served.
void Application::waitForTray() {
    m_trayChecksLeft = int(std::max<qint64>(1, m_settings->trayWait / trayCheckInterval));
    m_trayWait.setInterval(trayCheckInterval);
    connect(&m_trayWait, &QTimer::timeout, this, [this] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            m_trayWait.stop();
            return;
        }
        if (--m_trayChecksLeft > 0)
            return;
        m_trayWait.stop();
        printError(QStringLiteral("No system tray is available: showing the window instead."));
        m_window->showAndFocus();
    });
    m_trayWait.start();
}

void Application::serveCommands(commands::DriverLock* driver) {
    m_dispatcher = new commands::CommandDispatcher(commands::CommandContext{m_settings, this, driver}, this);
    m_bridge->serve(m_dispatcher);
}

void Application::requestExit() {
    const bool posted = QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    if (!posted)
        exitNow();
}

void Application::exitNow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void Application::releaseWebContent() {
    // Closing the dispatcher's mailbox keeps running commands from posting to an ending event loop;
    // the commands themselves go on until the process ends.
    delete m_dispatcher;
    m_dispatcher = nullptr;
    delete m_window;
    m_window = nullptr;
    delete m_profile;
    m_profile = nullptr;
}

} // namespace halvora::app
