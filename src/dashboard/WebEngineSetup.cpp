#include "WebEngineSetup.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace halvora::dashboard {

namespace {

constexpr char flagsVariable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr char ownFlags[] = "--js-flags=--jitless";

// The engine's flags while the setup lives: ours, then the environment's own.
QByteArray engineFlags(const QByteArray& fromEnvironment) {
    const QByteArray given = fromEnvironment.trimmed();
    return given.isEmpty() ? QByteArray(ownFlags) : QByteArray(ownFlags) + ' ' + given;
}

} // namespace

WebEngineSetup::WebEngineSetup()
    : m_hadFlags(qEnvironmentVariableIsSet(flagsVariable))
    , m_flags(qgetenv(flagsVariable)) {
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    qputenv(flagsVariable, engineFlags(m_flags));
}

WebEngineSetup::~WebEngineSetup() {
    if (m_hadFlags)
        qputenv(flagsVariable, m_flags);
    else
        qunsetenv(flagsVariable);
}

} // namespace halvora::dashboard
