#pragma once

#include <QByteArray>

namespace halvora::dashboard {

/// How the window and its web engine draw and run the page, chosen before the application object
/// exists. The window shows one small page that changes only when the user acts, so:
/// - it is drawn in software: no GPU code is loaded into the process, which saves tens of
///   megabytes and its start-up (QT_QUICK_BACKEND, when set, still chooses);
/// - the page's scripts run without a just-in-time compiler, which keeps a compiler's memory out
///   of the page's process (flags of one's own in QTWEBENGINE_CHROMIUM_FLAGS come after, and win).
/// The engine reads its flags from the environment when it starts; the object gives the
/// environment back as it found it when it goes, so that no process started later inherits them.
class WebEngineSetup {
public:
    WebEngineSetup();
    ~WebEngineSetup();
    WebEngineSetup(const WebEngineSetup&) = delete;
    WebEngineSetup& operator=(const WebEngineSetup&) = delete;

private:
    bool m_hadFlags;
    QByteArray m_flags;
};

} // namespace halvora::dashboard
