#include "Application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QJsonObject>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QStandardPaths>
#include <QThread>

#include "DashboardProcess.h"
#include "DesktopFunctions.h"
#include "SingleInstance.h"
#include "TransferPoller.h"
#include "TrayIcon.h"
#include "commands/CommandDispatcher.h"
#include "commands/DesktopAccess.h"
#include "commands/DriveCommands.h"
#include "commands/DriveHealth.h"
#include "commands/DriveRecord.h"
#include "commands/MountToast.h"
#include "commands/StartupPass.h"
#include "platform/AppIdentity.h"
#include "platform/DesktopNotification.h"
#include "platform/ExitSignals.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/SystemEvents.h"
#include "vfs/AccountId.h"
#include "vfs/rclone/AccountIdentities.h"
#include "vfs/rclone/DriveWatchdog.h"
#include "vfs/rclone/DriverLock.h"
#include "vfs/rclone/RcloneManager.h"
#include "vfs/rclone/RemoteControl.h"

namespace halvora::main {

namespace {

// At login the tray host often starts after the applications, so a start in the tray looks for one
// this often, as long as the settings say, before it shows the window instead.
constexpr std::chrono::milliseconds trayCheckInterval{250};

// The sizes are read as PNG and nothing else: a reader left to find the format itself loads every
// image-format plug-in to ask each one.
QIcon iconOf(std::initializer_list<const char*> files) {
    QIcon icon;
    for (const char* file : files) {
        QImageReader reader(QString::fromLatin1(file), QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

// The tray draws the icon small; the window's sizes are the dashboard's.
QIcon trayIcon() {
    return iconOf({":/icons/32.png"});
}

void printError(const QString& text) {
    std::fputs(qPrintable(text + u'\n'), stderr);
    std::fflush(stderr);
}

// This executable's start-at-login entry.
platform::AutostartEntry autostartEntryOf(const commands::AppSettings& settings) {
    return platform::AutostartEntry{
        .autostartDir = settings.engine.roamingDataDir + QStringLiteral("/autostart"),
        .name = platform::autostartEntryName(platform::applicationId, QStringLiteral("Halvora")),
        .displayName = QStringLiteral("Halvora"),
        .lockPath = settings.engine.roamingDataDir + u'/' + platform::applicationId + QStringLiteral("/autostart.lock"),
        .executable = QCoreApplication::applicationFilePath(),
        .arguments = {Application::autostartArgument},
    };
}

// What every start does without a page: start at login, and the drives of the lists brought back.
commands::StartupWork startupWorkOf(const commands::AppSettings& settings) {
    commands::StartupWork work;
    work.autostart = autostartEntryOf(settings);
    // Without a configuration folder there are no lists to read.
    if (!settings.configDir.isEmpty())
        work.readList = commands::accountListFiles(settings.configDir + QStringLiteral("/accounts"));
    work.log = printError;
    return work;
}

} // namespace

const QString Application::autostartArgument = QStringLiteral("--autostart");

Application::Application(std::shared_ptr<const commands::AppSettings> settings, QStringList arguments,
                         std::unique_ptr<SingleInstance> instance, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_arguments(std::move(arguments))
    // Like the application's other parts, the claim is never given back: it ends with the process.
    , m_instance(instance.release()) {}

void Application::setActivationTokens(QList<QPair<QByteArray, QByteArray>> tokens) {
    m_activationTokens = std::move(tokens);
}

void Application::start() {
    QApplication::setWindowIcon(trayIcon());
    QApplication::setQuitOnLastWindowClosed(false);

    endOnSignals();
    installTray();
    createDesktopFunctions();
    // The driver is built before any window is asked for, so that a start-up that fails never
    // shows a window.
    vfs::rclone::DriverLock* driver = buildDriver();
    m_driver = driver;
    serveCommands(driver);
    createDashboard();
    watchDrives(driver);
    pollTransfers();
    SingleInstance::Requests requests;
    requests.show = [this](const SingleInstance::ActivationTokens& tokens) {
        if (!tokens.isEmpty())
            m_dashboard->setActivationTokens(tokens);
        showWindow();
    };
    requests.quit = [this, driver] { quitUnmounting(driver); };
    requests.call = [this](const QString& name, const QJsonValue& arguments,
                           std::function<void(const commands::CommandReply&)> reply) {
        runCall(name, arguments, std::move(reply));
    };
    if (auto listening = m_instance->listen(std::move(requests)); !listening)
        printError(QStringLiteral("Later launches of Halvora cannot reach this one (%1); they will say that it is "
                                  "not responding. Quit Halvora and start it again.")
                       .arg(listening.error()));
    moveListsOver();
    firstShow();
}

// The end of the session and a plain kill end the application as quit_app does, so that what the
// page stored last is written.
void Application::endOnSignals() {
    platform::callOnExitSignals(this, [this] { requestExit(); });
}

void Application::installTray() {
    m_tray = new TrayIcon(QApplication::windowIcon(), this);
    connect(m_tray, &TrayIcon::showRequested, this, &Application::showWindow);
    // "Quit" ends the core, and the dashboard with it.
    connect(m_tray, &TrayIcon::quitRequested, this, [this] { requestExit(); });
    m_tray->show();
    // Where the desktop does not take a notification (Windows with toasts off), the tray shows it.
    platform::registerNotificationSender(
        QStringLiteral("Halvora"), QDir(m_settings->engine.resourceDir).filePath(QStringLiteral("icons/128x128.png")));
    platform::setNotificationFallback([tray = QPointer<TrayIcon>(m_tray)](const platform::DesktopNotification& shown) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [tray, shown] {
                if (tray)
                    tray->showMessage(shown.title, shown.body);
            },
            Qt::QueuedConnection);
    });
}

void Application::createDesktopFunctions() {
    DesktopSettings settings;
    settings.mountRoot = m_settings->mount.mountRoot;
    settings.unsentDir = m_settings->unsentDir;
    settings.resourceDir = m_settings->engine.resourceDir;
    settings.autostart = autostartEntryOf(*m_settings);
    settings.hasTray = [this] { return m_tray && m_tray->isVisible(); };
    // The window's own functions are the dashboard's; the page reaches these through it.
    settings.share = DesktopSettings::Share::Core;
    m_desktop = new DesktopFunctions(nullptr, std::move(settings), this);
}

void Application::createDashboard() {
    DashboardProcess::Settings settings;
    settings.executable = platform::dashboardPathFor(QCoreApplication::applicationDirPath());
    settings.linger = m_settings->dashboardLinger;
    settings.answerWait = m_settings->dashboardAnswerWait;
    settings.handOverWait = m_settings->handOverWait;
    settings.endWait = m_settings->dashboardEndWait;
    m_dashboard = new DashboardProcess(
        std::move(settings),
        [this](const QString& name, const QJsonValue& arguments,
               std::function<void(const commands::CommandReply&)> reply) {
            runCall(name, arguments, std::move(reply));
        },
        this);
    m_dashboard->setActivationTokens(std::move(m_activationTokens));
}

vfs::rclone::DriverLock* Application::buildDriver() {
    auto driver = vfs::rclone::RcloneManager::create(m_settings->engine, m_settings->mount);
    if (!driver) {
        printError(QStringLiteral("Failed to initialize rclone manager: ") + driver.error());
        exitNow(EXIT_FAILURE);
    }
    vfs::rclone::RcloneManager* manager = driver->get();
    auto* lock = new vfs::rclone::DriverLock(std::move(*driver));
    // Watching starts before any command is served: no drive mounted by this run goes unwatched.
    m_watchdog = new vfs::rclone::DriveWatchdog(m_settings->watchdog, {}, this);
    manager->setMountObserver(m_watchdog);
    return lock;
}

void Application::firstShow() {
    const bool autostart = m_arguments.contains(autostartArgument);
    const bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (!autostart) {
        if (!trayAvailable)
            printError(QStringLiteral("No system tray is available: the tray icon cannot be shown."));
        showWindow();
        return;
    }
    // A start in the tray shows nothing: the launch's start-up notification is not for a later window.
    m_dashboard->setActivationTokens({});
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
        showWindow();
    });
    m_trayWait.start();
}

void Application::serveCommands(vfs::rclone::DriverLock* driver) {
    m_dispatcher = new commands::CommandDispatcher(commandContext(driver), this);
}

commands::CommandContext Application::commandContext(vfs::rclone::DriverLock* driver) {
    commands::CommandContext context{m_settings, this, driver, m_watchdog->pendingCounts()};
    context.driveStateOf = [watchdog = m_watchdog](const QString& accountId) { return watchdog->stateOf(accountId); };
    return context;
}

// An installer asks so before it replaces or removes the program: no engine of ours may run then. The
// drives go down as Unmount takes them, each waiting for its uploads, and the application ends once
// they are down, or when the settings' limit is up, whichever comes first.
void Application::quitUnmounting(vfs::rclone::DriverLock* driver) {
    if (m_quitting)
        return;
    m_quitting = true;
    QTimer::singleShot(m_settings->quitUnmountLimit, this, [this] { requestExit(); });
    try {
        std::thread([this, context = commandContext(driver), driver] {
            commands::unmountEveryDrive(context, *driver);
            requestExit();
        }).detach();
    } catch (const std::system_error&) {
        requestExit();
    }
}

void Application::watchDrives(vfs::rclone::DriverLock* driver) {
    // Notifications and events go out once the desktop functions exist; drives may come and go before.
    vfs::rclone::WatchdogActions actions;
    actions.restart = commands::driveRestarter(*driver, commands::accountRecordsOf(*m_settings));
    actions.remount = commands::driveRemounter(*driver, commands::accountRecordsOf(*m_settings));
    actions.stateChanged = [this](const vfs::rclone::DriveStateEvent& event) {
        m_dashboard->sendEvent(QStringLiteral("drive-state"), QJsonObject{{QStringLiteral("provider"), event.accountId},
                                                                         {QStringLiteral("letter"), event.letter},
                                                                         {QStringLiteral("state"), event.state},
                                                                         {QStringLiteral("detail"), event.detail}});
    };
    actions.notify = [settings = m_settings](const QString& accountId, const QString& title, const QString& body) {
        const platform::DesktopNotification notification{
            QStringLiteral("Halvora"), title, body,
            commands::toastPicturePath(settings->engine.resourceDir, vfs::AccountId::split(accountId).providerId)};
        // The desktop may take a moment to answer: never on the event loop.
        try {
            std::thread([notification] { platform::showDesktopNotification(notification); }).detach();
        } catch (const std::system_error&) {
            // No thread for it: the card still shows the drive's state.
        }
    };
    actions.pendingChanged = [this](int files) { m_tray->showPendingUploads(files); };
    m_watchdog->setActions(std::move(actions));

    // After sleep or a change of network a drive may hang: it is looked at at once.
    auto* system = new platform::SystemEvents(this);
    connect(system, &platform::SystemEvents::resumed, m_watchdog, &vfs::rclone::DriveWatchdog::checkNow);
    connect(system, &platform::SystemEvents::reconnected, m_watchdog, &vfs::rclone::DriveWatchdog::checkNow);
    if (!system->isListening())
        m_watchdog->checkEvery(m_settings->systemCheckInterval);
}

// The engines are asked what moves through them only while the window is on the screen; the page and
// the tray then show it, and a full cache disk is warned of from there too.
void Application::pollTransfers() {
    m_transfers = new TransferPoller(
        m_settings->transferPollInterval,
        [controlsDir = vfs::rclone::engineControlsDir(m_settings->engine.roamingDataDir)] {
            return vfs::rclone::EngineControls(controlsDir).liveAccounts();
        },
        [this](const QString& accountId, std::function<void(const QJsonObject&)> answer) {
            m_dispatcher->invoke(QStringLiteral("transfer_status"),
                                 QJsonObject{{QStringLiteral("provider"), accountId}},
                                 [answer = std::move(answer)](const commands::CommandReply& reply) {
                                     answer(reply.ok ? reply.value.toObject() : QJsonObject{});
                                 });
        },
        this);
    connect(m_dashboard, &DashboardProcess::windowVisibleChanged, m_transfers, &TransferPoller::setWatched);
    connect(m_transfers, &TransferPoller::figures, this, [this](const QString& accountId, const QJsonObject& status) {
        m_dashboard->sendEvent(QStringLiteral("transfer-status"), QJsonObject{{QStringLiteral("provider"), accountId},
                                                                              {QStringLiteral("status"), status}});
        if (!status.value(QStringLiteral("old")).toBool())
            m_watchdog->cacheOutOfSpace(accountId, status.value(QStringLiteral("outOfSpace")).toBool());
    });
    connect(m_transfers, &TransferPoller::uploadsChanged, m_tray, &TrayIcon::showUploads);
}

void Application::runCall(const QString& name, const QJsonValue& arguments,
                          std::function<void(const commands::CommandReply&)> reply) {
    // The window's own functions are not here: the core's table refuses them as any other name.
    if (commands::isDesktopName(name))
        m_desktop->call(name, arguments, std::move(reply));
    else
        m_dispatcher->invoke(name, arguments, std::move(reply));
}

void Application::showWindow() {
    m_dashboard->requestWindow();
}

// Until the lists are the core's, the page's storage in the dashboard's web profile may hold them:
// a hidden dashboard hands them over (it calls finish_hand_over when every one is saved, which
// leaves the marker), and the start-up work runs after it, however it ended. Without a profile
// there is nothing to hand over.
void Application::moveListsOver() {
    const QString accountsDir = m_settings->configDir + QStringLiteral("/accounts");
    const QString marker = accountsDir + QStringLiteral("/.handed-over");
    if (QFileInfo::exists(marker)) {
        runStartupWork();
        return;
    }
    // Where the dashboard's web engine keeps the profile "main" of the application "Halvora".
    const QString profile =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/QtWebEngine/main");
    if (!QFileInfo(profile).isDir()) {
        QFile written(marker);
        const bool madeMarker = platform::makePrivateDirectory(accountsDir) &&
                                written.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                                written.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!madeMarker)
            printError(QStringLiteral("Could not write %1 (%2); check that the folder can be written.")
                           .arg(marker, written.errorString()));
        runStartupWork();
        return;
    }
    connect(m_dashboard, &DashboardProcess::handOverEnded, this, &Application::runStartupWork,
            Qt::SingleShotConnection);
    m_dashboard->startHandOver();
}

// The start-up work that needs no page: it runs once the lists are the core's.
void Application::runStartupWork() {
    // Who signed in to each account moves from the file that kept it beside the engine's
    // configuration into the records, once; the old file goes only when all of it is moved.
    if (m_driver && !m_driver->configPath().isEmpty()) {
        const auto identities = vfs::rclone::AccountIdentities::besideConfig(m_driver->configPath());
        if (const auto moved = commands::accountRecordsOf(*m_settings).moveIdentitiesOver(identities); !moved)
            printError(QStringLiteral("Could not move the accounts' names from %1 into the account lists (%2); this "
                                      "is tried again at the next start.")
                           .arg(QDir::toNativeSeparators(identities.path()), moved.error()));
    }
    commands::startStartupWork({m_settings, this, m_driver, m_watchdog->pendingCounts()}, startupWorkOf(*m_settings));
}

void Application::requestExit() {
    const bool posted = QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    if (!posted)
        exitNow();
}

std::expected<void, QString> Application::openUrl(const QUrl& url) {
    const QString failure = QStringLiteral("Could not open the default browser.");
    if (QThread::currentThread() == thread()) {
        if (!QDesktopServices::openUrl(url))
            return std::unexpected(failure);
        return {};
    }
    // QDesktopServices belongs to the main thread. Its answer only says whether the opener (xdg-open
    // on Linux) could be started, so it comes quickly; an event loop that has ended never answers.
    auto opened = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = opened->get_future();
    QMetaObject::invokeMethod(
        this, [url, opened] { opened->set_value(QDesktopServices::openUrl(url)); }, Qt::QueuedConnection);
    if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        return std::unexpected(failure);
    try {
        if (!answer.get())
            return std::unexpected(failure);
    } catch (const std::future_error&) {
        // The call was dropped unrun: the application is ending.
        return std::unexpected(failure);
    }
    return {};
}

void Application::exitNow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

void Application::endDashboard() {
    m_dashboard->end();
}

void Application::releaseCommands() {
    // Closing the dispatcher's mailbox keeps running commands from posting to an ending event loop;
    // the commands themselves go on until the process ends.
    delete m_dispatcher;
    m_dispatcher = nullptr;
}

} // namespace halvora::main
