#include "SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "platform/Files.h"

namespace halvora::app {

namespace {

const QByteArray showRequest = QByteArrayLiteral("show\n");
const QByteArray quietRequest = QByteArrayLiteral("autostart\n");
const QByteArray answer = QByteArrayLiteral("ok\n");
constexpr int retryPauseMs = 50;

} // namespace

SingleInstance::SingleInstance(const QString& configDir, QObject* parent)
    : QObject(parent)
    , m_configDir(QDir::cleanPath(QDir(configDir).absolutePath()))
    , m_name(socketName(configDir)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::socketName(const QString& configDir) {
    const QByteArray key = QDir::cleanPath(QDir(configDir).absolutePath()).toUtf8();
    return QStringLiteral("halvora-") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(32));
}

SingleInstance::Outcome SingleInstance::claim(bool autostart, std::chrono::milliseconds startWait,
                                              std::chrono::milliseconds answerWait) {
    // Without its folder there is nothing to share yet; the start fails later with its own reason.
    if (!platform::makePrivateDirectory(m_configDir))
        return Outcome::First;
    m_lock = std::make_unique<QLockFile>(m_configDir + QStringLiteral("/instance.lock"));
    // A lock is stale only when its process is gone (then it is taken over at once), never by age.
    m_lock->setStaleLockTime(0);

    const QDeadlineTimer startDeadline(startWait);
    for (;;) {
        if (m_lock->tryLock(0))
            return Outcome::First;
        if (m_lock->error() != QLockFile::LockFailedError)
            return Outcome::First;

        QLocalSocket socket;
        socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
        socket.connectToServer(m_name);
        if (socket.waitForConnected(static_cast<int>(answerWait.count()))) {
            const QDeadlineTimer answerDeadline(answerWait);
            socket.write(autostart ? quietRequest : showRequest);
            QByteArray reply;
            while (!reply.endsWith('\n') && !answerDeadline.hasExpired()) {
                if (socket.bytesAvailable() == 0 &&
                    !socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, answerDeadline.remainingTime()))))
                    break;
                reply += socket.readAll();
            }
            return reply == answer ? Outcome::HandedOver : Outcome::NotResponding;
        }
        // The instance holds the lock but is still starting: it listens once its window exists.
        if (startDeadline.hasExpired())
            return Outcome::NotResponding;
        QThread::msleep(retryPauseMs);
    }
}

void SingleInstance::listen() {
    if (!m_lock || !m_lock->isLocked() || m_server)
        return;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    if (!m_server->listen(m_name)) {
        // A name held by a process that no longer holds the lock: it goes with that process.
        QLocalServer::removeServer(m_name);
        m_server->listen(m_name);
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray request = socket->readLine(64);
                socket->write(answer);
                socket->disconnectFromServer();
                if (request == showRequest)
                    emit showRequested();
            });
        }
    });
}

} // namespace halvora::app
