#pragma once

#include <chrono>
#include <functional>

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTimer>

#include "base/ChannelMessages.h"

namespace halvora::commands {
struct CommandReply;
} // namespace halvora::commands

namespace halvora::main {

struct DashboardMessage;

/// The dashboard, seen from the core: the process of its own that holds the window and the page.
/// The core starts it when the window is asked for, shows it while it runs, runs the page's calls
/// for it and sends it the core's events (over its pipes, DashboardMessages.h). It ends by itself
/// some time after its window was hidden, and it ends with the core.
class DashboardProcess : public QObject {
    Q_OBJECT
public:
    struct Settings {
        /// The dashboard's executable, beside the core's (platform::dashboardPathFor).
        QString executable;
        /// How long it stays after its window was hidden.
        std::chrono::milliseconds linger{120000};
        /// How long a running dashboard may take to show its window when asked.
        std::chrono::milliseconds answerWait{2000};
        /// How long the dashboard that moves the page's lists over may run.
        std::chrono::milliseconds handOverWait{30000};
        /// How long the dashboard may take to end when the core ends.
        std::chrono::milliseconds endWait{5000};
    };
    /// Runs a call of the page; reply is called exactly once, on the event loop's thread.
    using CallHandler = std::function<void(const QString& name, const QJsonValue& arguments,
                                           std::function<void(const commands::CommandReply&)> reply)>;

    DashboardProcess(Settings settings, CallHandler call, QObject* parent = nullptr);
    ~DashboardProcess() override;

    /// The environment's start-up notification tokens (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN),
    /// handed to the next dashboard that starts for a window, and to that one only.
    void setActivationTokens(QList<QPair<QByteArray, QByteArray>> tokens);

    /// The user asks for the window: a running dashboard shows it; otherwise one starts and shows it.
    /// While the lists are moved over, the window comes once that dashboard has ended.
    void requestWindow();

    /// Starts a hidden dashboard that moves the page's lists over to the core; handOverEnded comes
    /// when it has ended, or has been ended after handOverWait. No other dashboard runs meanwhile.
    void startHandOver();

    /// Sends an event of the core to the page, when a dashboard runs.
    void sendEvent(const QString& name, const QJsonValue& payload);

    /// Whether a dashboard process runs now.
    bool isRunning() const;

    /// Whether the dashboard's window is on the screen now, as it last said.
    bool isWindowVisible() const { return m_windowVisible; }

    /// As the core ends, after its event loop: ends the dashboard in order (its link closes, and it
    /// takes its page down) and waits for it at most endWait, then kills it.
    void end();

signals:
    /// The dashboard that moved the lists over has ended.
    void handOverEnded();
    /// The window came on the screen or went from it (hidden, minimized, or its dashboard ended).
    void windowVisibleChanged(bool visible);

private:
    enum class Mode { Window, HandOver };
    void start(Mode mode);
    void readMessages();
    void handle(const DashboardMessage& message);
    void send(const DashboardMessage& message);
    void finished();
    void endRunning();
    void showRunning();
    void setWindowVisible(bool visible);

    Settings m_settings;
    CallHandler m_call;
    QList<QPair<QByteArray, QByteArray>> m_tokens;
    QPointer<QProcess> m_process;
    Mode m_mode = Mode::Window;
    base::MessageReader m_reader;
    /// The dashboard answers window requests.
    bool m_ready = false;
    /// A window is asked for that the running dashboard cannot give: it comes with the next one.
    bool m_windowWanted = false;
    /// The running dashboard is being ended.
    bool m_ending = false;
    bool m_windowVisible = false;
    qint64 m_lastShow = 0;
    QTimer m_answerWait;
    QTimer m_handOverWait;
};

} // namespace halvora::main
