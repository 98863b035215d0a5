#include "DashboardApp.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QJsonObject>
#include <QPixmap>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "MainWindow.h"
#include "PageBridge.h"
#include "UiSchemeHandler.h"
#include "commands/CommandDispatcher.h"
#include "main/DesktopFunctions.h"
#include "platform/ExitSignals.h"

namespace halvora::dashboard {

namespace {

// How long a window closed by the user waits for the core to take "Quit" before the dashboard ends
// anyway.
constexpr std::chrono::milliseconds quitAnswerWait{2000};

// The sizes are read as PNG and nothing else: a reader left to find the format itself loads every
// image-format plug-in to ask each one.
QIcon windowIcon() {
    QIcon icon;
    for (const char* file : {":/icons/32.png", ":/icons/128x128.png", ":/icons/256.png"}) {
        QImageReader reader(QString::fromLatin1(file), QByteArrayLiteral("png"));
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

} // namespace

const QString DashboardApp::fromCoreArgument = QStringLiteral("--from-core");
const QString DashboardApp::handOverArgument = QStringLiteral("--hand-over");
const QString DashboardApp::lingerArgument = QStringLiteral("--linger-ms");

DashboardApp::DashboardApp(CoreLink::Streams streams, Options options, QObject* parent)
    : QObject(parent)
    , m_options(options)
    , m_core(new CoreLink(streams, this)) {
    m_linger.setSingleShot(true);
    m_linger.setInterval(m_options.linger);
    connect(&m_linger, &QTimer::timeout, this, [] { QCoreApplication::exit(0); });
}

void DashboardApp::start() {
    QApplication::setWindowIcon(windowIcon());
    QApplication::setQuitOnLastWindowClosed(false);
    // The core's end reaches the dashboard as a signal (Linux) or as the end of its link.
    platform::callOnExitSignals(this, [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    });
    connect(m_core, &CoreLink::coreGone, this, [] { QCoreApplication::exit(0); });

    // The profile's name, with the application's name "Halvora", is where the page's storage has
    // always been kept: the page's lists are moved over from there.
    m_profile = new QWebEngineProfile(QStringLiteral("main"), this);
    // No document of the profile reads files of the computer, whatever its scheme.
    m_profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    m_profile->installUrlSchemeHandler(UiSchemeHandler::scheme, new UiSchemeHandler(QStringLiteral(":/ui"), m_profile));
    m_bridge = new PageBridge(this);
    m_window = new MainWindow(m_profile, m_bridge);
    connect(m_window, &MainWindow::closed, this, &DashboardApp::windowClosed);

    main::DesktopSettings settings;
    settings.share = main::DesktopSettings::Share::Window;
    settings.handOver = m_options.handOver;
    m_desktop = new main::DesktopFunctions(m_window, std::move(settings), this);
    connect(m_window, &MainWindow::stateChanged, m_desktop, &main::DesktopFunctions::windowStateChanged);
    connect(m_window, &MainWindow::stateChanged, this, &DashboardApp::windowStateChanged);
    connect(m_desktop, &main::DesktopFunctions::eventForPage, m_bridge, &PageBridge::sendEvent);
    connect(m_core, &CoreLink::eventArrived, m_desktop, &main::DesktopFunctions::emitToPage);
    connect(m_core, &CoreLink::showRequested, this, [this](qint64 id) {
        m_window->showAndFocus();
        m_core->answerShow(id);
    });
    m_bridge->serveDesktop(m_desktop);
    m_bridge->serve([core = m_core](const QString& name, const QJsonValue& arguments,
                                    std::function<void(const commands::CommandReply&)> reply) {
        core->call(name, arguments, std::move(reply));
    });

    m_core->start();
    if (!m_options.handOver)
        m_window->showAndFocus();
    // Requests for the window are answered once the event loop runs.
    QMetaObject::invokeMethod(this, [this] { m_core->sendReady(); }, Qt::QueuedConnection);
}

// A window that is hidden keeps the process for the linger time, so that it comes back at once;
// after that the process ends and the next request starts a new one.
void DashboardApp::windowStateChanged() {
    const bool visible = m_window->isVisible();
    // The core asks the drives what moves through them only while somebody can see it.
    if (const bool onScreen = visible && !m_window->isMinimized(); onScreen != m_toldVisible) {
        m_toldVisible = onScreen;
        m_core->sendVisible(onScreen);
    }
    if (visible) {
        m_shownOnce = true;
        m_linger.stop();
    } else if (m_shownOnce && !m_linger.isActive()) {
        m_linger.start();
    }
}

// Closing the window ends Halvora, as "Quit" does; the dashboard that moves the lists over only ends.
void DashboardApp::windowClosed() {
    if (m_options.handOver) {
        QCoreApplication::exit(0);
        return;
    }
    m_core->call(QStringLiteral("quit_app"), QJsonObject(),
                 [](const commands::CommandReply&) { QCoreApplication::exit(0); });
    QTimer::singleShot(quitAnswerWait, this, [] { QCoreApplication::exit(0); });
}

void DashboardApp::releaseWebContent() {
    delete m_window;
    m_window = nullptr;
    delete m_profile;
    m_profile = nullptr;
}

} // namespace halvora::dashboard
