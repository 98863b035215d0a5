/*
 * A minimal HTTP client over QTcpSocket that stands in for a browser in sign-in tests: it sends
 * one raw request, reads until the server closes, and splits the answer into status, lower-case
 * headers and body; PlainBrowser runs this on a BackgroundThread and follows location headers.
 */
#include "PlainHttpClient.h"
#include "WaitLimits.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpSocket>

namespace halvora::test {

HttpReply parseHttpReply(const QByteArray& raw) {
    HttpReply reply;
    const qsizetype headEnd = raw.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = raw.left(headEnd).split('\n');
    // A status line "HTTP/1.1 302 Found" gives its second word, 302; an empty answer gives 0.
    reply.status = lines.value(0).split(' ').value(1).toInt();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        // colon > 0 skips lines without a name; trimmed() drops the trailing \r each line keeps.
        if (colon > 0)
            reply.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    reply.body = headEnd < 0 ? QByteArray() : raw.mid(headEnd + 4);
    return reply;
}

QByteArray exchangeRaw(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(kHttpLimitMs))
        return {};
    socket.write(request);
    socket.waitForBytesWritten(kHttpLimitMs);
    QByteArray received;
    QElapsedTimer waited;
    waited.start();
    // Reads until the server closes or kHttpLimitMs pass; the final readAll takes bytes that came
    // with the close.
    while (socket.state() == QAbstractSocket::ConnectedState && waited.elapsed() < kHttpLimitMs) {
        socket.waitForReadyRead(100);
        received += socket.readAll();
    }
    return received + socket.readAll();
}

QByteArray getRequest(const QByteArray& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: plain\r\n\r\n";
}

HttpReply httpGet(const QUrl& url) {
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    return parseHttpReply(exchangeRaw(static_cast<quint16>(url.port()), getRequest(target)));
}

BackgroundThread::BackgroundThread(std::function<void()> work)
    : m_thread(QThread::create(std::move(work))) {
    m_thread->start();
}

BackgroundThread::~BackgroundThread() {
    if (!finish())
        qFatal("A test's background thread did not end within a minute");
}

bool BackgroundThread::finish() {
    return m_thread->wait(QDeadlineTimer(msecs(kProgramRunLimit)));
}

auth::oauth2::UrlOpener PlainBrowser::opener() {
    return [this](const QUrl& url) -> std::expected<void, QString> {
        m_opened = url;
        m_thread = std::make_unique<BackgroundThread>([this, url] {
            HttpReply reply = httpGet(url);
            // Each location is resolved against the first URL, and at most m_redirects are
            // followed; with the default 1 the browser reaches the listener and stops.
            for (int redirect = 0; redirect < m_redirects && reply.headers.contains("location"); ++redirect)
                reply = httpGet(url.resolved(QUrl(QString::fromUtf8(reply.headers.value("location")))));
            m_page = reply;
        });
        return {};
    };
}

HttpReply PlainBrowser::page() {
    // Waiting for the thread before reading m_page orders the background write before this read.
    if (m_thread && !m_thread->finish())
        qFatal("The plain browser did not finish within a minute");
    return m_page;
}

} // namespace halvora::test
