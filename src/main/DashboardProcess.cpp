/*
 * Keeps at most one dashboard child process and talks to it over its standard input and output.
 * start launches the QProcess in Window or HandOver mode; readMessages splits its output into
 * lines through m_reader, and handle acts on each decoded line. Calls go to the CallHandler and
 * come back as replies that send writes. Two single-shot timers bound a window request
 * (m_answerWait) and a hand-over (m_handOverWait); when either runs out, endRunning kills the
 * process. finished clears the per-process state, emits handOverEnded after a hand-over, and
 * starts a window dashboard when m_windowWanted is still set; signals from a process that is no
 * longer m_process are ignored.
 */
#include "DashboardProcess.h"

#include <cstdio>
#include <string_view>

#include <QProcessEnvironment>

#include "DashboardMessages.h"
#include "commands/CommandDispatcher.h"
#include "platform/ChildLifetime.h"

namespace halvora::main {

namespace {

// Only a call with this name, made while in HandOver mode, closes the dashboard's input once its
// reply succeeds.
const QString finishHandOverCommand = QStringLiteral("finish_hand_over");

void printError(const QString& text) {
    // Flushed at once so the line is not held in the stream's buffer.
    std::fputs(qPrintable(text + u'\n'), stderr);
    std::fflush(stderr);
}

} // namespace

DashboardProcess::DashboardProcess(Settings settings, CallHandler call, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_call(std::move(call))
    , m_reader(static_cast<std::size_t>(maxDashboardMessageBytes)) {
    m_answerWait.setSingleShot(true);
    m_answerWait.setInterval(m_settings.answerWait);
    // The window is marked as wanted before the kill, so the finished() that follows starts a new
    // dashboard that shows it.
    connect(&m_answerWait, &QTimer::timeout, this, [this] {
        printError(QStringLiteral("The dashboard did not show its window within %1 ms; it is ended and a new one "
                                  "starts.")
                       .arg(m_settings.answerWait.count()));
        m_windowWanted = true;
        endRunning();
    });
    m_handOverWait.setSingleShot(true);
    m_handOverWait.setInterval(m_settings.handOverWait);
    // Only the kill happens here; finished() then stops the timers and emits handOverEnded, as for
    // a hand-over that ended by itself.
    connect(&m_handOverWait, &QTimer::timeout, this, [this] {
        printError(QStringLiteral("Moving the dashboard's lists over did not end within %1 ms; it is tried again at "
                                  "the next start.")
                       .arg(m_settings.handOverWait.count()));
        endRunning();
    });
}

DashboardProcess::~DashboardProcess() {
    // The process is this object's child, so QObject deletes it; disconnecting first keeps its
    // finished signal from reaching handlers of an object being destroyed.
    if (m_process)
        m_process->disconnect(this);
}

void DashboardProcess::setActivationTokens(QList<QPair<QByteArray, QByteArray>> tokens) {
    m_tokens = std::move(tokens);
}

bool DashboardProcess::isRunning() const {
    return m_process != nullptr;
}

void DashboardProcess::end() {
    if (!m_process)
        return;
    // Disconnecting and clearing m_process before the wait means the dashboard's end runs no
    // finished() here, so no new window dashboard is started while the core ends.
    QProcess* process = m_process;
    process->disconnect(this);
    m_process = nullptr;
    process->closeWriteChannel();
    // The first wait is for the end that follows the closed input; only after endWait passes is
    // the process killed, and it is then waited on again for at most endWait.
    if (!process->waitForFinished(int(m_settings.endWait.count()))) {
        process->kill();
        process->waitForFinished(int(m_settings.endWait.count()));
    }
}

void DashboardProcess::requestWindow() {
    if (!m_process) {
        start(Mode::Window);
        return;
    }
    // Two web engines never share the profile: the window waits for the one that runs to end.
    if (m_mode == Mode::HandOver || m_ending) {
        m_windowWanted = true;
        return;
    }
    // A dashboard that is still starting shows its window by itself; a running one shows it now. The
    // start-up notification was for a new window, and is not kept for a later one.
    m_tokens.clear();
    // A dashboard not yet ready shows its window by itself when it starts, so no show request is
    // sent.
    if (!m_ready)
        return;
    showRunning();
}

void DashboardProcess::startHandOver() {
    // With a dashboard already running, no hand-over starts and handOverEnded is emitted at once,
    // so the waiting caller still gets its answer.
    if (m_process) {
        emit handOverEnded();
        return;
    }
    start(Mode::HandOver);
}

void DashboardProcess::sendEvent(const QString& name, const QJsonValue& payload) {
    // Events go only to a process in the Running state; one still starting, or none, drops them.
    if (m_process && m_process->state() == QProcess::Running)
        send(DashboardMessage::event(name, payload));
}

void DashboardProcess::start(Mode mode) {
    auto* process = new QProcess(this);
    m_process = process;
    m_mode = mode;
    m_ready = false;
    m_ending = false;
    // A fresh reader, so a partial line left over from the previous dashboard is not joined to the
    // new one's output.
    m_reader = base::MessageReader(static_cast<std::size_t>(maxDashboardMessageBytes));

    QStringList arguments{QStringLiteral("--from-core"), QStringLiteral("--linger-ms"),
                          QString::number(m_settings.linger.count())};
    if (mode == Mode::HandOver)
        arguments << QStringLiteral("--hand-over");
    // The launch's start-up notification belongs to the first window only.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Every token is removed from the child's environment and put back only for a Window start.
    // Tokens are cleared only after a Window start, so a hand-over launched first starts without
    // them and leaves them for the later window.
    for (const auto& [name, value] : std::as_const(m_tokens)) {
        environment.remove(QString::fromLatin1(name));
        if (mode == Mode::Window)
            environment.insert(QString::fromLatin1(name), QString::fromLocal8Bit(value));
    }
    if (mode == Mode::Window)
        m_tokens.clear();
    process->setProcessEnvironment(environment);
    // What the dashboard says on its error stream goes where the core's goes.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Set before the launch, so the setting applies to the process that start() creates.
    platform::endChildWithThisProcess(*process);

    connect(process, &QProcess::readyReadStandardOutput, this, [this, process] {
        // Output from a process other than the current one is left unread.
        if (process == m_process)
            readMessages();
    });
    // Only the current process runs finished(); any other is only deleted.
    connect(process, &QProcess::finished, this, [this, process] {
        if (process == m_process)
            finished();
        else
            process->deleteLater();
    });
    // Crashes and other errors arrive through finished. FailedToStart emits no finished signal, so
    // finished() is called here instead, with m_windowWanted cleared so a missing executable does
    // not start again in a loop.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || process != m_process)
            return;
        printError(QStringLiteral("The dashboard %1 could not be started (%2); reinstall Halvora.")
                       .arg(m_settings.executable, process->errorString()));
        m_windowWanted = false;
        finished();
    });
    // The hand-over limit runs from the launch, so a dashboard that starts slowly also counts
    // against it.
    if (mode == Mode::HandOver)
        m_handOverWait.start();
    process->start(m_settings.executable, arguments);
}

void DashboardProcess::readMessages() {
    const QByteArray bytes = m_process->readAllStandardOutput();
    // append refuses input once a line grows past maxDashboardMessageBytes (16 MiB); the dashboard
    // is then killed rather than buffered further.
    if (!m_reader.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        printError(QStringLiteral("The dashboard sent a message longer than the pipe takes; it is ended."));
        endRunning();
        return;
    }
    while (std::optional<std::string> message = m_reader.takeMessage()) {
        handle(DashboardMessage::decode(QByteArray::fromStdString(*message)));
        // A handled message can lead to the process being ended and cleared; the remaining lines
        // are then dropped.
        if (!m_process)
            return;
    }
}

void DashboardProcess::handle(const DashboardMessage& message) {
    switch (message.kind) {
    case DashboardMessage::Kind::Call: {
        // The process and the id are captured for a reply that may come much later. A reply for a
        // dashboard that has since ended or been replaced is dropped, because the QPointer is null
        // or no longer matches m_process.
        const QPointer<QProcess> process = m_process;
        const qint64 id = message.id;
        // Whether this call ends the hand-over is decided when the call arrives, not when its
        // reply comes.
        const bool handOver = m_mode == Mode::HandOver && message.name == finishHandOverCommand;
        m_call(message.name, message.value, [this, process, id, handOver](const commands::CommandReply& reply) {
            if (!process || process != m_process)
                return;
            send(DashboardMessage::reply(id, reply.ok, reply.value, reply.kind));
            // The lists are over: the dashboard that moved them is done, and ends when its input ends.
            if (handOver && reply.ok)
                m_process->closeWriteChannel();
        });
        break;
    }
    case DashboardMessage::Kind::Ready:
        m_ready = true;
        // A window dashboard that is ready shows its window itself, so the pending wish is met and
        // must not start another one.
        if (m_mode == Mode::Window)
            m_windowWanted = false;
        break;
    case DashboardMessage::Kind::Shown:
        // Only the answer to the latest show request stops the timer. m_lastShow is never reset,
        // so a late "shown" from an earlier dashboard cannot match it.
        if (message.id == m_lastShow)
            m_answerWait.stop();
        break;
    case DashboardMessage::Kind::Visible:
        setWindowVisible(message.ok);
        break;
    default:
        break;
    }
}

void DashboardProcess::send(const DashboardMessage& message) {
    // Written as the pipe takes it, from the event loop: a dashboard that reads slowly never holds the core.
    m_process->write(message.encode() + base::messageEnd);
}

void DashboardProcess::showRunning() {
    // Only one show request is in flight at a time; a second request while the first is waiting is
    // covered by the first.
    if (m_answerWait.isActive())
        return;
    // Ids start at 1 and grow across every dashboard this object starts.
    send(DashboardMessage::show(++m_lastShow));
    m_answerWait.start();
}

void DashboardProcess::endRunning() {
    // m_ending keeps a second timeout or oversized line from killing the same process again;
    // finished() clears it.
    if (!m_process || m_ending)
        return;
    m_ending = true;
    m_answerWait.stop();
    m_process->kill();
}

void DashboardProcess::finished() {
    const Mode mode = m_mode;
    // A dashboard that ended while a request for the window waited for its answer (it crashed, or was
    // killed) leaves that request to the next one.
    if (m_answerWait.isActive())
        m_windowWanted = true;
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
    m_ready = false;
    m_ending = false;
    m_answerWait.stop();
    m_handOverWait.stop();
    // Emits windowVisibleChanged(false) only if the window was last reported as visible.
    setWindowVisible(false);
    if (mode == Mode::HandOver)
        emit handOverEnded();
    // A slot of handOverEnded may already have started a dashboard, for example through
    // requestWindow; a second one is then not started.
    if (m_windowWanted && !m_process) {
        m_windowWanted = false;
        start(Mode::Window);
    }
}

void DashboardProcess::setWindowVisible(bool visible) {
    // Repeated reports of the same visibility emit nothing.
    if (visible == m_windowVisible)
        return;
    m_windowVisible = visible;
    emit windowVisibleChanged(visible);
}

} // namespace halvora::main
