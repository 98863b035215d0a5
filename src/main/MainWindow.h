#pragma once

#include <QWebEngineView>

class QWebEngineProfile;
class QWebChannel;

namespace halvora::app {

class PageBridge;

/// The application's one window: the web interface in a web view. It is created hidden and its
/// page starts loading at once; closing it is never intercepted.
class MainWindow : public QWebEngineView {
    Q_OBJECT
public:
    /// @param profile the web profile that serves the interface (it must outlive the window)
    /// @param bridge the object the page calls commands through
    MainWindow(QWebEngineProfile* profile, PageBridge* bridge, QWidget* parent = nullptr);

    /// Makes the window visible and gives it the keyboard focus, in that order.
    void showAndFocus();

signals:
    /// The user closed the window.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QWebChannel* m_channel;
};

} // namespace halvora::app
