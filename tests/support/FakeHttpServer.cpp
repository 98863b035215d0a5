#include "FakeHttpServer.h"

#include <memory>

#include <QHostAddress>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

namespace halvora::test {

namespace {

// Parses what has arrived so far; false while the request is not complete.
bool parseRequest(const QByteArray& data, ReceivedRequest& request) {
    // Waits for the blank line that ends the headers. Lines are split on '\n' only, and trimmed()
    // drops each trailing '\r'.
    const qsizetype headerEnd = data.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    request.method = start.value(0);
    request.target = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // Without Content-Length the body length is 0. The request stays incomplete until that many
    // bytes follow the header end.
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    if (data.size() - (headerEnd + 4) < length)
        return false;
    request.body = data.mid(headerEnd + 4, length);
    return true;
}

QByteArray reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

// The semaphore lets the constructor block until the started handler has set m_port.
FakeHttpServer::FakeHttpServer() {
    QSemaphore listening;
    // The server and its sockets live on the server's thread; it ends with the thread.
    QObject::connect(&m_thread, &QThread::started, [this, &listening] {
        auto* server = new QTcpServer();
        QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
        if (server->listen(QHostAddress::LocalHost, 0))
            m_port = server->serverPort();
        serve(*server);
        listening.release();
    });
    m_thread.start();
    // Waits at most 10 seconds. If listening failed, m_port stays 0.
    listening.tryAcquire(1, 10000);
}

FakeHttpServer::~FakeHttpServer() {
    m_thread.quit();
    m_thread.wait(10000);
}

QString FakeHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

void FakeHttpServer::answer(const QByteArray& path, const FakeResponse& response) {
    QMutexLocker lock(&m_mutex);
    m_responses.insert(path, response);
}

QList<ReceivedRequest> FakeHttpServer::requests() const {
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void FakeHttpServer::serve(QTcpServer& server) {
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
        while (QTcpSocket* socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                ReceivedRequest request;
                if (!parseRequest(*buffer, request))
                    return;
                buffer->clear();
                // Answers are looked up by path alone: "/token?x=1" uses the answer set for
                // "/token".
                const QByteArray path = request.target.split('?').first();
                FakeResponse response;
                {
                    QMutexLocker lock(&m_mutex);
                    m_requests.append(request);
                    // An unknown path gets a 404 with the body "not found".
                    response = m_responses.value(path, FakeResponse{404, "text/plain", "not found", false});
                }
                // A hanging answer writes nothing and keeps the socket open; the request is still
                // recorded.
                if (response.hang)
                    return;
                socket->write("HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonOf(response.status) +
                              "\r\nContent-Type: " + response.contentType +
                              "\r\nContent-Length: " + QByteArray::number(response.body.size()) +
                              "\r\nConnection: close\r\n\r\n" + response.body);
                socket->disconnectFromHost();
            });
        }
    });
}

// Turns each '+' into a space before QUrlQuery decodes the percent escapes. Of duplicate keys, the
// last one wins.
QMap<QString, QString> formFields(const QByteArray& body) {
    QMap<QString, QString> fields;
    // '+' stands for a space in a form body; QUrlQuery leaves it as it is.
    QByteArray spaced = body;
    spaced.replace('+', ' ');
    for (const auto& [key, value] : QUrlQuery(QString::fromUtf8(spaced)).queryItems(QUrl::FullyDecoded))
        fields.insert(key, value);
    return fields;
}

} // namespace halvora::test
