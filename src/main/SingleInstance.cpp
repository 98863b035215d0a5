#include "SingleInstance.h"

#include <thread>

#include <QDeadlineTimer>
#include <QDir>

#include "platform/Files.h"

namespace halvora::app {

namespace {

const QByteArray showRequest = QByteArrayLiteral("show");
const QByteArray quietRequest = QByteArrayLiteral("autostart");
const QByteArray answer = QByteArrayLiteral("ok");
const QByteArray unknownAnswer = QByteArrayLiteral("unknown request");
constexpr std::chrono::milliseconds retryPause{50};

} // namespace

SingleInstance::SingleInstance(const QString& configDir)
    : m_configDir(QDir::cleanPath(QDir(configDir).absolutePath())) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::claim(bool autostart, std::chrono::milliseconds startWait,
                                              std::chrono::milliseconds answerWait) {
    // Without its folder there is nothing to share yet; the start fails later with its own reason.
    if (!platform::makePrivateDirectory(m_configDir))
        return Outcome::First;
    m_lock = std::make_unique<QLockFile>(m_configDir + QStringLiteral("/instance.lock"));
    // A lock is stale only when its process is gone (then it is taken over at once), never by age.
    m_lock->setStaleLockTime(0);

    const auto address = platform::channelAddress(m_configDir);
    const QDeadlineTimer startDeadline(startWait);
    for (;;) {
        if (m_lock->tryLock(0))
            return Outcome::First;
        if (m_lock->error() != QLockFile::LockFailedError)
            return Outcome::First;
        if (!address)
            return Outcome::NotResponding;

        const auto reply = platform::sendOnChannel(*address, autostart ? quietRequest : showRequest, answerWait);
        if (reply)
            return *reply == answer ? Outcome::HandedOver : Outcome::NotResponding;
        const platform::ChannelFailure failure = reply.error().failure;
        // The instance holds the lock but is still starting (it listens once its window exists), or
        // it is busy with as many connections as it takes.
        const bool mayAnswerLater =
            failure == platform::ChannelFailure::NotListening || failure == platform::ChannelFailure::Closed;
        if (!mayAnswerLater || startDeadline.hasExpired())
            return Outcome::NotResponding;
        std::this_thread::sleep_for(retryPause);
    }
}

std::expected<void, QString> SingleInstance::listen(std::function<void()> showRequested,
                                                    platform::ChannelLimits limits) {
    if (!m_lock || !m_lock->isLocked() || m_server)
        return {};
    const auto address = platform::channelAddress(m_configDir);
    if (!address)
        return std::unexpected(address.error());
    auto handler = [showRequested = std::move(showRequested)](const QByteArray& request,
                                                              const platform::ChannelResponder& respond) {
        if (request != showRequest && request != quietRequest) {
            respond(unknownAnswer);
            return;
        }
        // The launch is answered first: it ends at once, whatever showing the window takes.
        respond(answer);
        if (request == showRequest)
            showRequested();
    };
    m_server = std::make_unique<platform::ChannelServer>(std::move(handler), limits);
    if (auto listening = m_server->listen(*address); !listening) {
        m_server.reset();
        return std::unexpected(listening.error());
    }
    return {};
}

} // namespace halvora::app
