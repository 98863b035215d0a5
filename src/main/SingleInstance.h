#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

#include <QLockFile>
#include <QString>

#include "platform/PrivateChannel.h"

namespace halvora::app {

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

    /// Becomes the instance or hands over to the running one, which shows its window unless
    /// autostart is set. Waits at most startWait for an instance that is still starting, then
    /// at most answerWait for its answer.
    Outcome claim(bool autostart, std::chrono::milliseconds startWait = std::chrono::seconds(20),
                  std::chrono::milliseconds answerWait = std::chrono::seconds(2));

    /// As the instance: answers later launches from now on, and calls showRequested for each that
    /// asks for the window. Call it when the window exists, with the event loop's thread.
    /// @return nothing, or why later launches cannot reach this instance.
    std::expected<void, QString> listen(std::function<void()> showRequested, platform::ChannelLimits limits = {});

private:
    QString m_configDir;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<platform::ChannelServer> m_server;
};

} // namespace halvora::app
