#include "TransferPoller.h"

#include <QPointer>

namespace halvora::main {

TransferPoller::TransferPoller(std::chrono::milliseconds interval, Drives drives, Ask ask, QObject* parent)
    : QObject(parent)
    , m_drives(std::move(drives))
    , m_ask(std::move(ask)) {
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &TransferPoller::tick);
}

void TransferPoller::setWatched(bool watched) {
    if (watched == m_timer.isActive())
        return;
    ++m_round;
    m_asking.clear();
    if (watched) {
        m_timer.start();
        tick();
        return;
    }
    m_timer.stop();
    m_last.clear();
    updateUploads();
}

void TransferPoller::tick() {
    const QStringList drives = m_drives();
    // A drive that went is said once, so that nobody shows its last figures.
    for (auto last = m_last.begin(); last != m_last.end();) {
        if (drives.contains(last->first)) {
            ++last;
            continue;
        }
        const QString gone = last->first;
        last = m_last.erase(last);
        emit figures(gone, QJsonObject{{QStringLiteral("available"), false}, {QStringLiteral("old"), false}});
    }
    updateUploads();
    for (const QString& accountId : drives) {
        if (m_asking.contains(accountId))
            continue;
        m_asking.insert(accountId);
        m_ask(accountId,
              [self = QPointer<TransferPoller>(this), round = m_round, accountId](const QJsonObject& status) {
                  if (self && self->m_round == round)
                      self->answered(accountId, status);
              });
    }
}

void TransferPoller::answered(const QString& accountId, const QJsonObject& status) {
    m_asking.remove(accountId);
    m_last[accountId] = status;
    emit figures(accountId, status);
    updateUploads();
}

void TransferPoller::updateUploads() {
    QList<QJsonObject> statuses;
    for (const auto& [accountId, status] : m_last)
        statuses << status;
    const std::optional<UploadProgress> uploads = uploadProgress(statuses);
    if (uploads == m_uploads)
        return;
    m_uploads = uploads;
    emit uploadsChanged(uploads);
}

} // namespace halvora::main
