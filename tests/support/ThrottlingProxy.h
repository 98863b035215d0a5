#pragma once

#include <atomic>

#include <QThread>

namespace halvora::test {

/// A slow link on 127.0.0.1: a TCP proxy in front of a server of the test (a stand-in cloud) that
/// passes at most so many bytes per second each way, all connections together, and counts what
/// it passed. It runs on a thread of its own, so the test's thread may block meanwhile.
class ThrottlingProxy {
public:
    /// @param targetPort the server's port on 127.0.0.1
    /// @param bytesPerSecond what each way passes at most
    ThrottlingProxy(quint16 targetPort, qint64 bytesPerSecond);
    ~ThrottlingProxy();
    ThrottlingProxy(const ThrottlingProxy&) = delete;
    ThrottlingProxy& operator=(const ThrottlingProxy&) = delete;

    /// The proxy's own port on 127.0.0.1.
    quint16 port() const { return m_port; }
    /// Bytes passed from the clients to the server (uploads) and back (downloads), so far.
    qint64 bytesUp() const { return m_up; }
    qint64 bytesDown() const { return m_down; }

private:
    QThread m_thread;
    quint16 m_port = 0;
    std::atomic<qint64> m_rate;
    std::atomic<qint64> m_up{0};
    std::atomic<qint64> m_down{0};
};

} // namespace halvora::test
