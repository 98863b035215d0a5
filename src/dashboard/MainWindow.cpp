/*
 * Shows the interface page in a frameless web view, with a web channel exposing the bridge, and
 * moves and resizes the window itself. From the first show it filters its native window's events.
 * A left press in the edge margin starts a system resize, hovering there sets a resize cursor, and
 * drag and drop never reach the page. startDragging lets the window system move the window, or
 * else follows the pointer under a mouse grab until the left button is released. State changes go
 * out through stateChanged, and an accepted close through closed.
 */
#include "MainWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWindow>

#include "PageBridge.h"
#include "UiPage.h"
#include "UiSchemeHandler.h"

namespace halvora::dashboard {

namespace {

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
    // Injected at document creation in the main frame's main world, so the page's own scripts find
    // the channel client and the call function already defined.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(readResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + u'\n' +
                         readResource(QStringLiteral(":/page/bootstrap.js")));
    return script;
}

Qt::CursorShape cursorFor(Qt::Edges edges) {
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Example: Left|Top or Right|Bottom gives falling, so SizeFDiagCursor; Right|Top or
        // Left|Bottom gives SizeBDiagCursor.
        const bool falling = (edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    return horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

} // namespace

MainWindow::MainWindow(QWebEngineProfile* profile, PageBridge* bridge, QWidget* parent)
    : QWebEngineView(parent)
    , m_channel(new QWebChannel(this)) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Halvora"));
    resize(700, 500);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setAcceptDrops(false);

    m_channel->registerObject(QStringLiteral("halvoraBridge"), bridge);
    auto* page = new UiPage(profile, m_channel, this);
    page->scripts().insert(bridgeScript());
    setPage(page);
    page->load(UiSchemeHandler::entryUrl());
    // The native window is made when the window is first shown: a start in the tray never needs one.
}

void MainWindow::showAndFocus() {
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

QWidget* MainWindow::widget() {
    return this;
}

void MainWindow::startDragging() {
    QWindow* native = windowHandle();
    // A window that has never been shown has nothing on the screen to drag.
    if (!native)
        return;
    // False where the platform cannot move windows; the window then follows the pointer itself.
    if (native->startSystemMove())
        return;
    // The window keeps the place under the pointer where the button went down.
    m_followPointer = true;
    // m_pressPosition is the last left press, in global coordinates. Example: a press at (150,120)
    // with the window at (100,100) gives (50,20), and each move puts the window at the pointer
    // minus (50,20).
    m_pointerOffset = m_pressPosition - pos();
    move(QCursor::pos() - m_pointerOffset);
    grabMouse();
}

void MainWindow::setMaximized(bool maximized) {
    // Minimized is cleared either way, so this also brings a minimized window back.
    const Qt::WindowStates state = windowState() & ~Qt::WindowMinimized;
    setWindowState(maximized ? state | Qt::WindowMaximized : state & ~Qt::WindowMaximized);
}

void MainWindow::minimize() {
    setWindowState(windowState() | Qt::WindowMinimized);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The base class decides acceptance; closed follows only an accepted close.
    QWebEngineView::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

void MainWindow::changeEvent(QEvent* event) {
    QWebEngineView::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange || event->type() == QEvent::ActivationChange)
        emit stateChanged();
}

void MainWindow::showEvent(QShowEvent* event) {
    // Every mouse and drag event of the window passes its native window before any child widget. The
    // native window exists from the first show on; installing the filter again does not add it twice.
    windowHandle()->installEventFilter(this);
    QWebEngineView::showEvent(event);
    emit stateChanged();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QWebEngineView::hideEvent(event);
    emit stateChanged();
}

Qt::Edges MainWindow::edgesAt(const QPoint& position) const {
    // No resize edges while maximized or full screen, so presses and hovering go to the page.
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return {};
    Qt::Edges edges;
    // Positions are window-local: at width 700 with a margin of 6, x 0 to 5 is the left edge and
    // 694 to 699 the right; a corner sets two edges.
    if (position.x() < resizeMargin)
        edges |= Qt::LeftEdge;
    if (position.x() >= width() - resizeMargin)
        edges |= Qt::RightEdge;
    if (position.y() < resizeMargin)
        edges |= Qt::TopEdge;
    if (position.y() >= height() - resizeMargin)
        edges |= Qt::BottomEdge;
    return edges;
}

void MainWindow::showResizeCursor(Qt::Edges edges) {
    // The override cursor is pushed once, changed in place while the pointer stays in a margin,
    // and popped once when it leaves, so set and restore stay balanced.
    if (edges) {
        if (m_resizeCursor)
            QGuiApplication::changeOverrideCursor(cursorFor(edges));
        else
            QGuiApplication::setOverrideCursor(cursorFor(edges));
        m_resizeCursor = true;
    } else if (m_resizeCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_resizeCursor = false;
    }
}

bool MainWindow::handleMouse(QEvent* event) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // While following, every mouse event is consumed; following ends on a release or on any event
    // without the left button held.
    if (m_followPointer) {
        if (event->type() == QEvent::MouseMove)
            move(mouse->globalPosition().toPoint() - m_pointerOffset);
        if (event->type() == QEvent::MouseButtonRelease || !(mouse->buttons() & Qt::LeftButton)) {
            m_followPointer = false;
            releaseMouse();
        }
        return true;
    }
    // Recorded even when the press goes on to the page, for a later startDragging.
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
        m_pressPosition = mouse->globalPosition().toPoint();
    const Qt::Edges edges = edgesAt(mouse->position().toPoint());
    // The cursor changes only on hover without buttons, so a drag inside the page keeps it.
    if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton)
        showResizeCursor(edges);
    if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton && edges) {
        windowHandle()->startSystemResize(edges);
        return true;
    }
    return false;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != windowHandle())
        return QWebEngineView::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
        return handleMouse(event);
    case QEvent::Leave:
        showResizeCursor({});
        return false;
    // Nothing dropped onto the window reaches the page: it could lead the page away.
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        event->ignore();
        return true;
    default:
        return false;
    }
}

} // namespace halvora::dashboard
