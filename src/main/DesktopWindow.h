#pragma once

class QWidget;

namespace halvora::main {

/// The window that the desktop functions act on: a widget, with the controls that a frameless window
/// gives itself.
class DesktopWindow {
public:
    virtual ~DesktopWindow() = default;

    /// The window as a widget; it may be deleted while the desktop functions run (they watch it).
    virtual QWidget* widget() = 0;
    /// Lets the window system move the window with the pointer while the left button is held.
    virtual void startDragging() = 0;
    /// Changes maximized or minimized without showing a hidden window.
    virtual void setMaximized(bool maximized) = 0;
    virtual void minimize() = 0;
};

} // namespace halvora::main
