#include "SingleInstance.h"

#include <thread>

#include <QDeadlineTimer>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include "commands/CommandDispatcher.h"
#include "platform/Files.h"

namespace halvora::main {

namespace {

const QByteArray showRequest = QByteArrayLiteral("show");
const QByteArray quietRequest = QByteArrayLiteral("autostart");
const QByteArray quitRequest = QByteArrayLiteral("quit");
const QByteArray answer = QByteArrayLiteral("ok");
const QByteArray unknownAnswer = QByteArrayLiteral("unknown request");
constexpr std::chrono::milliseconds retryPause{50};

const QString callKey = QStringLiteral("call");
const QString argumentsKey = QStringLiteral("arguments");
const QString okKey = QStringLiteral("ok");
const QString valueKey = QStringLiteral("value");

// A call request: a JSON object that names the call. Its arguments go to the call as they came
// (none is an empty object), and the call decodes them as it does the page's.
struct CallRequest {
    QString name;
    QJsonValue arguments;
};

const QString showKey = QStringLiteral("show");

// What a later launch asks: its window with its start-up notification, when it had one.
QByteArray launchRequest(bool autostart, const SingleInstance::ActivationTokens& tokens) {
    if (autostart)
        return quietRequest;
    if (tokens.isEmpty())
        return showRequest;
    QJsonObject named;
    for (const auto& [name, value] : tokens)
        named.insert(QString::fromLatin1(name), QString::fromLocal8Bit(value));
    return QJsonDocument(QJsonObject{{showKey, named}}).toJson(QJsonDocument::Compact);
}

// The start-up notification of a request for the window in its JSON form; nothing for any other request.
std::optional<SingleInstance::ActivationTokens> parseShow(const QByteArray& request) {
    if (!request.startsWith('{'))
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(request);
    const QJsonValue named = document.object().value(showKey);
    if (!document.isObject() || !named.isObject())
        return std::nullopt;
    SingleInstance::ActivationTokens tokens;
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        const QJsonValue value = named.toObject().value(QLatin1String(name));
        if (value.isString() && !value.toString().isEmpty())
            tokens.append({QByteArray(name), value.toString().toLocal8Bit()});
    }
    return tokens;
}

std::optional<CallRequest> parseCall(const QByteArray& request) {
    if (!request.startsWith('{'))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue name = object.value(callKey);
    if (!name.isString())
        return std::nullopt;
    const QJsonValue arguments = object.value(argumentsKey);
    return CallRequest{name.toString(), arguments.isUndefined() ? QJsonValue(QJsonObject()) : arguments};
}

} // namespace

QByteArray SingleInstance::callRequest(const QString& name, const QJsonValue& arguments) {
    return QJsonDocument(QJsonObject{{callKey, name}, {argumentsKey, arguments}}).toJson(QJsonDocument::Compact);
}

QByteArray SingleInstance::callReply(const commands::CommandReply& reply) {
    return QJsonDocument(QJsonObject{{okKey, reply.ok}, {valueKey, reply.value}}).toJson(QJsonDocument::Compact);
}

std::optional<commands::CommandReply> SingleInstance::parseCallReply(const QByteArray& text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    if (!object.value(okKey).isBool() || !object.contains(valueKey))
        return std::nullopt;
    return commands::CommandReply{object.value(okKey).toBool(), object.value(valueKey)};
}

SingleInstance::SingleInstance(const QString& configDir)
    : m_configDir(QDir::cleanPath(QDir(configDir).absolutePath())) {}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::claim(bool autostart, std::chrono::milliseconds startWait,
                                              std::chrono::milliseconds answerWait, const ActivationTokens& tokens) {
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

        const auto reply = platform::sendOnChannel(*address, launchRequest(autostart, tokens), answerWait);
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

std::expected<void, QString> SingleInstance::listen(Requests requests, platform::ChannelLimits limits) {
    if (!m_lock || !m_lock->isLocked() || m_server)
        return {};
    const auto address = platform::channelAddress(m_configDir);
    if (!address)
        return std::unexpected(address.error());
    auto handler = [requests = std::move(requests)](const QByteArray& request,
                                                    const platform::ChannelResponder& respond) {
        if (std::optional<CallRequest> call = parseCall(request); call && requests.call) {
            requests.call(call->name, call->arguments,
                          [respond](const commands::CommandReply& reply) { respond(callReply(reply)); });
            return;
        }
        if (request == quitRequest && requests.quit) {
            respond(answer);
            requests.quit();
            return;
        }
        if (std::optional<ActivationTokens> tokens = parseShow(request)) {
            respond(answer);
            if (requests.show)
                requests.show(*tokens);
            return;
        }
        if (request != showRequest && request != quietRequest) {
            respond(unknownAnswer);
            return;
        }
        // The launch is answered first: it ends at once, whatever showing the window takes.
        respond(answer);
        if (request == showRequest && requests.show)
            requests.show({});
    };
    m_server = std::make_unique<platform::ChannelServer>(std::move(handler), limits);
    if (auto listening = m_server->listen(*address); !listening) {
        m_server.reset();
        return std::unexpected(listening.error());
    }
    return {};
}

} // namespace halvora::main
