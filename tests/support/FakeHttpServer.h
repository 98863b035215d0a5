#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>

class QTcpServer;

namespace halvora::test {

/// One request as the server received it.
struct ReceivedRequest {
    QByteArray method;
    /// The path with its query, as sent.
    QByteArray target;
    /// Header names in lower case.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

/// What the server answers on a path.
struct FakeResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    /// Takes the request and never answers, as a stalled service does.
    bool hang = false;
};

/// An HTTP server on 127.0.0.1 that stands in for a provider's service (Microsoft Graph, a token
/// endpoint). It runs on a thread of its own, so that code under test may block the test's thread
/// while it talks to it, and answers each path as set; unknown paths get 404.
class FakeHttpServer {
public:
    FakeHttpServer();
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    /// "http://127.0.0.1:<port>"; the port is chosen by the system.
    QString baseUrl() const;
    quint16 port() const { return m_port; }

    /// Sets the answer for a path (without query).
    void answer(const QByteArray& path, const FakeResponse& response);
    QList<ReceivedRequest> requests() const;

private:
    void serve(QTcpServer& server);

    QThread m_thread;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QMap<QByteArray, FakeResponse> m_responses;
    QList<ReceivedRequest> m_requests;
};

/// The form fields of an application/x-www-form-urlencoded body, decoded.
QMap<QString, QString> formFields(const QByteArray& body);

} // namespace halvora::test
