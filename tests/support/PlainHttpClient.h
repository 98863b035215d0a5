#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QMap>
#include <QThread>
#include <QUrl>

#include "auth/oauth2/AuthorizationFlow.h"

namespace halvora::test {

/// An HTTP answer taken apart.
struct HttpReply {
    /// 0 when nothing was received.
    int status = 0;
    /// Header names in lower case.
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

/// How long one exchange of the plain client may take.
constexpr int kHttpLimitMs = 10000;

HttpReply parseHttpReply(const QByteArray& raw);

/// Sends raw bytes to 127.0.0.1:port and reads until the server closes the connection, at most
/// kHttpLimitMs. Blocks; the calling thread needs an event dispatcher (a QThread's).
/// @return everything the server sent.
QByteArray exchangeRaw(quint16 port, const QByteArray& request);

/// "GET target HTTP/1.1" with a Host header.
QByteArray getRequest(const QByteArray& target);

/// A plain GET of an http URL on 127.0.0.1; an empty path is sent as "/", as browsers do.
HttpReply httpGet(const QUrl& url);

/// Runs work on a QThread of its own, which has the event dispatcher that sockets need.
class BackgroundThread {
public:
    explicit BackgroundThread(std::function<void()> work);
    /// Waits for the work, at most a minute.
    ~BackgroundThread();
    /// @return whether the work ended within a minute.
    bool finish();

private:
    std::unique_ptr<QThread> m_thread;
};

/// The browser's place taken by a plain HTTP client: opened on an authorization URL, it asks the
/// authorization endpoint on a thread of its own and follows its redirect to the listener.
class PlainBrowser {
public:
    /// redirects: how many redirects the browser follows after the first request (the engine's own
    /// sign-in sends it to the provider first, which sends it back).
    explicit PlainBrowser(int redirects = 1)
        : m_redirects(redirects) {}
    auth::oauth2::UrlOpener opener();
    /// The page that the redirect's target answered with, once the browser has finished.
    HttpReply page();
    QUrl opened() const { return m_opened; }

private:
    int m_redirects;
    QUrl m_opened;
    HttpReply m_page;
    std::unique_ptr<BackgroundThread> m_thread;
};

} // namespace halvora::test
