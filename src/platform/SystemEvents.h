#pragma once

#include <QObject>

namespace halvora::platform {

/// Tells when the machine wakes from sleep and when its network comes back (Linux: logind's
/// PrepareForSleep(false) and NetworkManager's StateChanged on the system bus; Windows: nothing
/// yet). Without them, isListening() is false and the caller looks for itself now and then.
class SystemEvents : public QObject {
    Q_OBJECT
public:
    explicit SystemEvents(QObject* parent = nullptr);

    /// Whether both signals can arrive: there is a system bus and NetworkManager runs on it.
    bool isListening() const { return m_listening; }

signals:
    void resumed();
    void reconnected();

private slots:
    void onPrepareForSleep(bool sleeping);
    void onNetworkStateChanged(uint state);

private:
    bool m_listening = false;
    uint m_networkState = 0;
};

} // namespace halvora::platform
