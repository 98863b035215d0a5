/*
 * Builds the application's window as a web view: the constructor sizes and centres it, gives its
 * page a web channel exposing the bridge and a script run at document creation, then starts
 * loading the interface. showAndFocus restores a minimized window before showing, raising and
 * activating it, and closeEvent reports only closes that were accepted.
 */
#include "MainWindow.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include "PageBridge.h"
#include "UiSchemeHandler.h"

namespace halvora::app {

namespace {

// A resource that cannot be opened aborts the process through qFatal rather than yielding an empty
// script.
QString readResource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("Missing resource %s", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

// The web channel's client library and the page's call function, run before any script of the page.
QWebEngineScript bridgeScript() {
    QWebEngineScript script;
    script.setName(QStringLiteral("halvora-bridge"));
    // Running at document creation puts the channel client in place before any page script can
    // call it; subframes never get it.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + u'\n' +
                         readResource(QStringLiteral(":/page/bootstrap.js")));
    return script;
}

} // namespace

MainWindow::MainWindow(QWebEngineProfile* profile, PageBridge* bridge, QWidget* parent)
    : QWebEngineView(parent)
    , m_channel(new QWebChannel(this)) {
    setWindowTitle(QStringLiteral("Halvora"));
    resize(700, 500);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    auto* page = new QWebEnginePage(profile, this);
    m_channel->registerObject(QStringLiteral("halvoraBridge"), bridge);
    page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    page->scripts().insert(bridgeScript());
    setPage(page);
    page->load(UiSchemeHandler::entryUrl());
}

void MainWindow::showAndFocus() {
    // Clearing only the minimized flag keeps a maximized window maximized when it comes back.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QWebEngineView::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

} // namespace halvora::app
