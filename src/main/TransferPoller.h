#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>

#include "TransferText.h"

namespace halvora::main {

/// Asks the drives' engines what moves through them, once an interval, but only while somebody looks:
/// while the window is on the screen. Otherwise it asks nothing at all. A drive still being asked is
/// not asked again until its answer is in.
class TransferPoller : public QObject {
    Q_OBJECT
public:
    /// The accounts whose engines can be asked now.
    using Drives = std::function<QStringList()>;
    /// Asks one drive (transfer_status); answer is called once, on the event loop's thread.
    using Ask = std::function<void(const QString& accountId, std::function<void(const QJsonObject& status)> answer)>;

    TransferPoller(std::chrono::milliseconds interval, Drives drives, Ask ask, QObject* parent = nullptr);

    /// Starts asking (at once, then each interval) or stops; a stop forgets every figure.
    void setWatched(bool watched);

    bool isWatched() const { return m_timer.isActive(); }

signals:
    /// A drive's figures as transfer_status answers them; {"available": false} for a drive gone.
    void figures(const QString& accountId, const QJsonObject& status);
    /// What the uploads of all drives come to now; nothing when none moves or nobody looks.
    void uploadsChanged(std::optional<UploadProgress> uploads);

private:
    void tick();
    void answered(const QString& accountId, const QJsonObject& status);
    void updateUploads();

    Drives m_drives;
    Ask m_ask;
    QTimer m_timer;
    std::map<QString, QJsonObject> m_last;
    QSet<QString> m_asking;
    std::optional<UploadProgress> m_uploads;
    /// Answers to a round from before a stop are dropped.
    quint64 m_round = 0;
};

} // namespace halvora::main
