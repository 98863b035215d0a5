#pragma once

#include <chrono>
#include <memory>

#include <QLockFile>
#include <QObject>
#include <QString>

class QLocalServer;

namespace halvora::app {

/// One running instance per configuration folder. The first launch holds a lock file in the folder
/// and answers later launches on a local socket named after the folder (in the abstract namespace
/// on Linux, so a crash leaves no socket file behind); a later launch hands over to it and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        /// This process is the instance.
        First,
        /// The running instance took the launch over; this process ends with 0.
        HandedOver,
        /// An instance holds the lock but does not answer.
        NotResponding,
    };

    /// @param configDir the configuration folder that the instance is keyed on
    explicit SingleInstance(const QString& configDir, QObject* parent = nullptr);
    ~SingleInstance() override;

    /// Becomes the instance or hands over to the running one, which shows its window unless
    /// autostart is set. Waits at most startWait for an instance that is still starting, then
    /// at most answerWait for its answer.
    Outcome claim(bool autostart, std::chrono::milliseconds startWait = std::chrono::seconds(20),
                  std::chrono::milliseconds answerWait = std::chrono::seconds(2));

    /// As the instance: answers later launches from now on (call it when the window exists).
    void listen();

    /// The socket name for a configuration folder.
    static QString socketName(const QString& configDir);

signals:
    /// A later launch asked for the window.
    void showRequested();

private:
    QString m_configDir;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};

} // namespace halvora::app
