#pragma once

#include <chrono>

#include <QObject>
#include <QTimer>

#include "CoreLink.h"

class QWebEngineProfile;

namespace halvora::main {
class DesktopFunctions;
} // namespace halvora::main

namespace halvora::dashboard {
class MainWindow;
class PageBridge;

/// The dashboard: the window, the page and the bridge, started by the core when the window is asked
/// for. The window's own functions run here; every other call of the page goes to the core. It ends
/// when its window has been hidden for the linger time, when the core ends, or with "Quit". It lives
/// until the process ends.
class DashboardApp : public QObject {
    Q_OBJECT
public:
    struct Options {
        /// Started to move the page's lists over to the core: the window stays hidden.
        bool handOver = false;
        /// How long the process stays after its window was hidden.
        std::chrono::milliseconds linger{120000};
    };

    DashboardApp(CoreLink::Streams streams, Options options, QObject* parent = nullptr);

    /// Makes the window (shown, unless it hands the lists over) and starts serving the page.
    void start();

    /// After the event loop has ended: lets go of the page and its web profile, so that the web
    /// engine shuts down and writes the page's storage.
    void releaseWebContent();

    /// The text of the launch argument the core starts the dashboard with.
    static const QString fromCoreArgument;
    static const QString handOverArgument;
    static const QString lingerArgument;

private:
    void windowStateChanged();
    void windowClosed();

    Options m_options;
    CoreLink* m_core;
    QWebEngineProfile* m_profile = nullptr;
    PageBridge* m_bridge = nullptr;
    MainWindow* m_window = nullptr;
    main::DesktopFunctions* m_desktop = nullptr;
    QTimer m_linger;
    bool m_shownOnce = false;
    /// Whether the core was last told that the window is on the screen.
    bool m_toldVisible = false;
};

} // namespace halvora::dashboard
