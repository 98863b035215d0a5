#pragma once

#include <QPoint>
#include <QWebEngineView>

#include "main/DesktopWindow.h"

class QWebEngineProfile;
class QWebChannel;

namespace halvora::dashboard {

class PageBridge;

/// The application's one window: the web interface in a frameless web view. It is created hidden
/// and its page starts loading at once; its native window is made when it is first shown. Closing it
/// is never intercepted. The page draws its own title bar; the window itself gives the edges that
/// resize it.
class MainWindow : public QWebEngineView, public main::DesktopWindow {
    Q_OBJECT
public:
    /// @param profile the web profile that serves the interface (it must outlive the window)
    /// @param bridge the object the page calls commands through
    MainWindow(QWebEngineProfile* profile, PageBridge* bridge, QWidget* parent = nullptr);

    /// Makes the window visible and gives it the keyboard focus, in that order.
    void showAndFocus();

    /// Lets the window system move the window with the pointer while the left button is held; where
    /// it cannot, the window follows the pointer itself until the button is released.
    void startDragging() override;

    /// Changes maximized or minimized without showing a hidden window.
    void setMaximized(bool maximized) override;
    void minimize() override;

    QWidget* widget() override;

    /// The width of the zone along each edge where the pointer resizes the window. The page keeps
    /// its controls and scrollbars out of this zone (its styles give the same 6 pixels).
    static constexpr int resizeMargin = 6;

signals:
    /// The user closed the window.
    void closed();
    /// Maximized, minimized, visible or focused may have changed.
    void stateChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Qt::Edges edgesAt(const QPoint& position) const;
    void showResizeCursor(Qt::Edges edges);
    bool handleMouse(QEvent* event);

    QWebChannel* m_channel;
    bool m_resizeCursor = false;
    bool m_followPointer = false;
    QPoint m_pointerOffset;
    QPoint m_pressPosition;
};

} // namespace halvora::dashboard
