#pragma once

#include <QElapsedTimer>
#include <QWebEnginePage>

class QWebChannel;

namespace halvora::dashboard {

/// The page that shows the interface and nothing else: navigation away from the interface, new
/// windows, downloads and permission requests are refused (the page bootstrap hands link clicks to
/// the default browser), the web channel exists only on the interface's own documents, and a render
/// process that dies takes the interface with it only until it is loaded again.
class UiPage : public QWebEnginePage {
    Q_OBJECT
public:
    UiPage(QWebEngineProfile* profile, QWebChannel* channel, QObject* parent = nullptr);

    /// Whether an address belongs to the interface served from the executable.
    static bool isInterfaceUrl(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;

private:
    void attachChannel(bool attached);
    void onRenderProcessTerminated(RenderProcessTerminationStatus status);

    QWebChannel* m_channel;
    bool m_attached = false;
    QElapsedTimer m_lastCrash;
};

} // namespace halvora::dashboard
