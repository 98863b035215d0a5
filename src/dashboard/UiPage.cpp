#include "UiPage.h"

#include <QAuthenticator>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>

#include "UiSchemeHandler.h"

namespace halvora::dashboard {

namespace {

// A render process that dies again this soon after the last one is reloaded only after this pause, so
// that an interface that crashes at once does not spin.
constexpr int quickCrashMs = 5000;

} // namespace

UiPage::UiPage(QWebEngineProfile* profile, QWebChannel* channel, QObject* parent)
    : QWebEnginePage(profile, parent)
    , m_channel(channel) {
    attachChannel(true);

    connect(profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator, const QString&) { *authenticator = QAuthenticator(); });

    // The channel is taken away from any document that is not the interface's own, an error page
    // included, and given back when the interface starts loading again. A navigation that is refused
    // commits nothing and leaves the channel where it is.
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
            if (isInterfaceUrl(info.url()))
                attachChannel(true);
        } else if (info.isErrorPage()) {
            attachChannel(false);
        }
    });
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        if (!isInterfaceUrl(url))
            attachChannel(false);
    });
    connect(this, &QWebEnginePage::renderProcessTerminated, this,
            [this](RenderProcessTerminationStatus status, int) { onRenderProcessTerminated(status); });
}

bool UiPage::isInterfaceUrl(const QUrl& url) {
    const QUrl entry = UiSchemeHandler::entryUrl();
    return url.scheme() == entry.scheme() && url.host() == entry.host() && url.port() == -1 && url.userInfo().isEmpty();
}

bool UiPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) {
    if (isInterfaceUrl(url))
        return true;
    // A frame of the interface may start empty; such a document has the interface's own origin.
    if (!isMainFrame && (url == QUrl(QStringLiteral("about:blank")) || url == QUrl(QStringLiteral("about:srcdoc"))))
        return true;
    // Nothing leads away: links, scripts, forms and drops alike (the page bootstrap hands the page's
    // link clicks to the browser; this engine reports a script that sets location as a link click).
    return false;
}

QWebEnginePage* UiPage::createWindow(WebWindowType) {
    return nullptr;
}

void UiPage::attachChannel(bool attached) {
    if (attached == m_attached)
        return;
    m_attached = attached;
    setWebChannel(attached ? m_channel : nullptr, QWebEngineScript::MainWorld);
}

void UiPage::onRenderProcessTerminated(RenderProcessTerminationStatus status) {
    if (status == NormalTerminationStatus)
        return;
    const bool again = m_lastCrash.isValid() && m_lastCrash.elapsed() < quickCrashMs;
    m_lastCrash.start();
    QTimer::singleShot(again ? quickCrashMs : 0, this, [this] { load(UiSchemeHandler::entryUrl()); });
}

} // namespace halvora::dashboard
