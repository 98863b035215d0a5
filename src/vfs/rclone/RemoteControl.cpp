/*
 * Gives each mounted engine a remote control that listens only on the loopback address. It uses
 * fresh random credentials passed in the environment and a port the engine picks and then reports
 * in its log. For each account, a JSON record in a private folder holds the engine's pid, start
 * time, port and credentials, and EngineControls writes, finds, lists and removes these records.
 * callEngine sends one authenticated POST to a record's port over a raw socket on a helper thread,
 * bounded by a single deadline, and sorts the answer into a JSON object or a failure kind.
 */
#include "vfs/rclone/RemoteControl.h"

#include <memory>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include "platform/AppIdentity.h"
#include "platform/Files.h"
#include "vfs/rclone/MountSettings.h"

namespace halvora::vfs::rclone {

namespace {

// Fills bytes / 4 whole 32-bit words; the callers here pass 8 and 24, so every byte is random. The
// hex text is twice as long as bytes: 24 bytes give 48 characters.
QString randomText(int bytes) {
    QByteArray random(bytes, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), bytes / 4);
    return QString::fromLatin1(random.toHex());
}

// Qt's socket waits treat -1 as waiting forever, so an expired deadline is clamped to 0 to make
// the wait return at once.
int msecsLeft(const QDeadlineTimer& deadline) {
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

// answer holds the raw bytes, status line and headers included. connected tells callEngine whether
// the port was reached, which separates an absent engine from a slow one.
struct RawExchange {
    QByteArray answer;
    bool connected = false;
    /// The engine closed the connection after its answer: the answer is whole.
    bool complete = false;
};

// One HTTP/1.0 exchange: the engine answers without chunks and closes the connection after its
// answer, so the answer is whole when the connection ends. Every wait takes what is left of the
// deadline. Sockets need a thread that Qt made, which gives them their event dispatcher.
RawExchange exchange(quint16 port, const QByteArray& request, const QDeadlineTimer& deadline) {
    RawExchange result;
    // The helper thread writes result through the reference, and it is read only after wait() has
    // joined that thread.
    std::unique_ptr<QThread> thread(QThread::create([&] {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        if (!socket.waitForConnected(msecsLeft(deadline)))
            return;
        result.connected = true;
        socket.write(request);
        // The empty body keeps waiting until everything is written, the deadline passes or a wait
        // fails.
        while (socket.bytesToWrite() > 0 && !deadline.hasExpired() && socket.waitForBytesWritten(msecsLeft(deadline))) {
        }
        while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
            if (!socket.waitForReadyRead(msecsLeft(deadline)))
                break;
            result.answer += socket.readAll();
        }
        result.answer += socket.readAll();
        // The answer is counted whole only when the engine closed the connection. A read that
        // stopped at the deadline with the socket still connected leaves complete false.
        result.complete = socket.state() != QAbstractSocket::ConnectedState ||
                          socket.error() == QAbstractSocket::RemoteHostClosedError;
    }));
    thread->start();
    // Every wait of the exchange ends at the deadline.
    thread->wait();
    return result;
}

} // namespace

EngineControl newEngineCredentials() {
    // The engine identity stays empty and the port 0 until the engine has started and logged its
    // port. The user is 16 hex characters and the password 48.
    return {{}, 0, randomText(8), randomText(24)};
}

QStringList remoteControlArguments() {
    // Port 0 lets the system choose a free port, which the engine then reports in the log line
    // that remoteControlPort reads.
    return {QStringLiteral("--rc"), QStringLiteral("--rc-addr"), QStringLiteral("127.0.0.1:0")};
}

QStringList remoteControlEnvironment(const EngineControl& control) {
    return {QStringLiteral("RCLONE_RC_USER=") + control.user, QStringLiteral("RCLONE_RC_PASS=") + control.password};
}

std::optional<quint16> remoteControlPort(const QByteArray& log) {
    static const QRegularExpression line(QStringLiteral(R"(Serving remote control on http://127\.0\.0\.1:(\d{1,5})/)"));
    const QRegularExpressionMatch match = line.match(QString::fromUtf8(log));
    if (!match.hasMatch())
        return std::nullopt;
    const uint port = match.captured(1).toUInt();
    // Five digits can exceed a port, so 70000 is rejected here, and so is 0.
    if (port == 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

QString engineControlsDir(const QString& roamingDataDir) {
    // For example, <roaming>/<applicationId>/engines.
    return QDir(QDir(roamingDataDir).filePath(platform::applicationId)).filePath(QStringLiteral("engines"));
}

EngineControls::EngineControls(QString folder)
    : m_folder(std::move(folder)) {}

QString EngineControls::pathOf(const QString& accountId) const {
    // The file name comes from accountFileName, so each record also stores the account id, which
    // liveAccounts uses to map a file back to its account.
    return QDir(m_folder).filePath(accountFileName(accountId) + QStringLiteral(".json"));
}

std::expected<void, QString> EngineControls::put(const QString& accountId, const EngineControl& control) const {
    if (auto made = platform::makePrivateDirectory(m_folder); !made)
        return std::unexpected(made.error());
    const QJsonObject record{
        {QStringLiteral("account"), accountId},
        {QStringLiteral("pid"), double(control.engine.pid)},
        // A start time does not fit a JSON number exactly.
        {QStringLiteral("startTime"), QString::number(control.engine.startTime)},
        {QStringLiteral("port"), int(control.port)},
        {QStringLiteral("user"), control.user},
        {QStringLiteral("password"), control.password},
    };
    const QByteArray content = QJsonDocument(record).toJson(QJsonDocument::Compact);
    const platform::LockedFile file{.path = pathOf(accountId),
                                    .description = QStringLiteral("The engine's remote control record")};
    // The callback ignores the old contents and returns the new record whole, so any earlier
    // record of the account is replaced.
    return platform::rewriteFile(
        file, [&](const std::optional<QByteArray>&) -> std::expected<QByteArray, QString> { return content; });
}

std::optional<EngineControl> EngineControls::find(const QString& accountId) const {
    QFile file(pathOf(accountId));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // A missing or unreadable JSON body gives an empty object. Every field then reads as 0 or
    // empty, and the check below rejects the record.
    const QJsonObject record = QJsonDocument::fromJson(file.readAll()).object();
    EngineControl control;
    control.engine.pid = qint64(record.value(QStringLiteral("pid")).toDouble());
    control.engine.startTime = record.value(QStringLiteral("startTime")).toString().toULongLong();
    control.port = quint16(record.value(QStringLiteral("port")).toInt());
    control.user = record.value(QStringLiteral("user")).toString();
    control.password = record.value(QStringLiteral("password")).toString();
    // A record of an engine that has ended (or of another process that got its id) reaches nothing.
    if (control.engine.pid <= 0 || control.port == 0 || control.user.isEmpty() || platform::hasExited(control.engine))
        return std::nullopt;
    return control;
}

void EngineControls::remove(const QString& accountId) const {
    // The result is ignored; removing an absent record is not an error.
    QFile::remove(pathOf(accountId));
}

QStringList EngineControls::liveAccounts() const {
    QStringList accounts;
    const QDir folder(m_folder);
    for (const QString& name : folder.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString accountId =
            QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("account")).toString();
        // Counts a file only if pathOf maps its own account back to that very file and the engine
        // it names is still running. mountDrive divides the bandwidth by this count plus one.
        if (!accountId.isEmpty() && pathOf(accountId) == folder.filePath(name) && find(accountId))
            accounts << accountId;
    }
    return accounts;
}

std::expected<QJsonObject, RemoteCallFailure> callEngine(const EngineControl& control, const QString& method,
                                                         const QUrlQuery& query, std::chrono::milliseconds bound) {
    // One deadline covers connecting, writing and reading together.
    const QDeadlineTimer deadline(bound);
    QByteArray target = '/' + method.toUtf8();
    if (!query.isEmpty())
        target += '?' + query.toString(QUrl::FullyEncoded).toUtf8();
    const QByteArray body = "{}";
    const QByteArray request =
        "POST " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(control.port) +
        "\r\nAuthorization: Basic " + (control.user + u':' + control.password).toUtf8().toBase64() +
        "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const RawExchange raw = exchange(control.port, request, deadline);
    // A refused connection fails at once. A connection that missed only because the deadline ran
    // out falls through to TimedOut below, since complete is then false.
    if (!raw.connected && !deadline.hasExpired())
        return std::unexpected(RemoteCallFailure{RemoteCallFailure::Kind::Failed,
                                                 QStringLiteral("The engine's remote control does not answer.")});
    if (!raw.complete)
        return std::unexpected(RemoteCallFailure{
            RemoteCallFailure::Kind::TimedOut,
            QStringLiteral("The engine did not answer within %1 s.").arg(double(bound.count()) / 1000)});
    const qsizetype headerEnd = raw.answer.indexOf("\r\n\r\n");
    // "HTTP/1.0 200 OK" splits into three parts and gives 200. A status line without a space gives
    // 0, which fails below.
    const QList<QByteArray> statusLine = raw.answer.left(raw.answer.indexOf("\r\n")).split(' ');
    const int status = statusLine.size() > 1 ? statusLine[1].toInt() : 0;
    const QByteArray answerBody = headerEnd < 0 ? QByteArray() : raw.answer.mid(headerEnd + 4);
    if (status == 401)
        return std::unexpected(
            RemoteCallFailure{RemoteCallFailure::Kind::Unauthorized,
                              QStringLiteral("The engine refused the remote control's credentials.")});
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answerBody, &error);
    // Only the first 200 bytes of the body go into the message.
    if (status != 200 || error.error != QJsonParseError::NoError || !document.isObject())
        return std::unexpected(RemoteCallFailure{RemoteCallFailure::Kind::Failed,
                                                 QStringLiteral("The engine's remote control answered %1: %2")
                                                     .arg(status)
                                                     .arg(QString::fromUtf8(answerBody.left(200)).trimmed())});
    return document.object();
}

} // namespace halvora::vfs::rclone
