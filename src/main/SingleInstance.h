#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QLockFile>
#include <QPair>
#include <QString>

#include "commands/CommandDispatcher.h"
#include "platform/PrivateChannel.h"

namespace halvora::main {

/// One running instance per configuration folder. The first launch holds a lock file in the folder
/// and answers later launches on the application's private channel; a later launch hands over to it
/// and ends. Claiming needs nothing of Qt's application object, so that a later launch ends before
/// any is made.
class SingleInstance {
public:
    enum class Outcome {
        /// This process is the instance.
        First,
        /// The running instance took the launch over; this process ends with 0.
        HandedOver,
        /// An instance holds the lock but does not answer.
        NotResponding,
    };

    /// @param configDir the configuration folder that the instance is keyed on
    explicit SingleInstance(const QString& configDir);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    /// A launch's start-up notification tokens (DESKTOP_STARTUP_ID, XDG_ACTIVATION_TOKEN), by name.
    using ActivationTokens = QList<QPair<QByteArray, QByteArray>>;

    /// Becomes the instance or hands over to the running one, which shows its window unless
    /// autostart is set, with this launch's start-up notification. Waits at most startWait for an
    /// instance that is still starting, then at most answerWait for its answer.
    Outcome claim(bool autostart, std::chrono::milliseconds startWait = std::chrono::seconds(20),
                  std::chrono::milliseconds answerWait = std::chrono::seconds(2), const ActivationTokens& tokens = {});

    /// What the instance does for its peers.
    struct Requests {
        /// A later launch asks for the window (it has been answered already), with its start-up
        /// notification when it had one.
        std::function<void(const ActivationTokens& tokens)> show;
        /// A peer (an installer's "halvora --quit") asks the instance to unmount every drive and end
        /// (it has been answered already, and waits for the instance to end).
        std::function<void()> quit;
        /// A peer calls a command of the table, or a desktop function, by the name the page uses;
        /// reply is called exactly once, on the event loop's thread.
        std::function<void(const QString& name, const QJsonValue& arguments,
                           std::function<void(const commands::CommandReply&)> reply)>
            call;
    };

    /// As the instance: answers its peers from now on. Call it with the event loop's thread.
    /// The requests, one line each:
    /// - "show" and "autostart" (a later launch, with or without asking for the window), and
    ///   {"show":{"DESKTOP_STARTUP_ID":"..."}} (one that asks for it with its start-up notification): "ok";
    /// - "quit": "ok", then the instance ends;
    /// - {"call":"<name>","arguments":{...}}: {"ok":true,"value":<result>} or
    ///   {"ok":false,"value":"<failure text>"}, the reply the page would get for the same call;
    /// - anything else: "unknown request".
    /// @return nothing, or why later launches cannot reach this instance.
    std::expected<void, QString> listen(Requests requests, platform::ChannelLimits limits = {});

    /// The text of a call request, as peers send it.
    static QByteArray callRequest(const QString& name, const QJsonValue& arguments);
    /// The reply to a call as it goes on the channel, and back from it (nothing when the text is
    /// not a call's reply).
    static QByteArray callReply(const commands::CommandReply& reply);
    static std::optional<commands::CommandReply> parseCallReply(const QByteArray& text);

private:
    QString m_configDir;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<platform::ChannelServer> m_server;
};

} // namespace halvora::main
