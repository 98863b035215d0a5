#include "platform/SecureStore.h"

#include <future>
#include <memory>

#include <QCoreApplication>
#include <QStringDecoder>
#include <QThread>

#include <qt6keychain/keychain.h>

#include "base/SecureStoreTexts.h"

namespace halvora::platform {

namespace {

// QtKeychain hands every job to one process-wide queue object that is not thread-safe and belongs
// to the thread that first used it. Once that thread has ended, the queue never learns that a job
// finished, and every later job waits in it forever. So all jobs run on one thread kept for them,
// and the caller waits for the outcome with a bound.
class StoreThread {
public:
    static StoreThread& instance() {
        static StoreThread* const thread = new StoreThread(); // lives as long as the process
        return *thread;
    }

    template <typename Work> void post(Work work) {
        QMetaObject::invokeMethod(&m_context, std::move(work), Qt::QueuedConnection);
    }

private:
    StoreThread() {
        m_thread.setObjectName(QStringLiteral("secure-store"));
        m_context.moveToThread(&m_thread);
        m_thread.start();
        // The thread must be gone before the application's objects are: ended here, with a bound,
        // as a store that hangs must not keep the process from ending.
        qAddPostRoutine([] {
            instance().m_thread.quit();
            instance().m_thread.wait(QDeadlineTimer(2000));
        });
    }

    QThread m_thread;
    QObject m_context;
};

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QByteArray data;
};

enum class JobKind {
    Read,
    Write,
    Delete,
};

base::SecureStoreError timeoutError(std::chrono::milliseconds timeout) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
    return base::storeFailure("the secure store did not answer within " + std::to_string(seconds) +
                              (seconds == 1 ? " second" : " seconds") +
                              ". Check that your keyring is unlocked and try again.");
}

// Queues one job on the store thread, behind every job queued before it; the store runs them one at
// a time, in that order.
std::future<JobOutcome> queueJob(JobKind kind, const std::string& service, const std::string& user,
                                 const std::string& value) {
    auto promise = std::make_shared<std::promise<JobOutcome>>();
    std::future<JobOutcome> future = promise->get_future();
    StoreThread::instance().post([=] {
        const QString serviceName = QString::fromStdString(service);
        QKeychain::Job* job = nullptr;
        switch (kind) {
        case JobKind::Read:
            job = new QKeychain::ReadPasswordJob(serviceName);
            break;
        case JobKind::Write: {
            auto* write = new QKeychain::WritePasswordJob(serviceName);
            write->setBinaryData(QByteArray::fromStdString(value));
            job = write;
            break;
        }
        case JobKind::Delete:
            job = new QKeychain::DeletePasswordJob(serviceName);
            break;
        }
        job->setKey(QString::fromStdString(user));
        job->setAutoDelete(true);
        // Never a plain settings file instead of the store.
        job->setInsecureFallback(false);
        QObject::connect(job, &QKeychain::Job::finished, job, [promise](QKeychain::Job* done) {
            JobOutcome outcome{done->error(), done->errorString(), {}};
            if (const auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done))
                outcome.data = read->binaryData();
            promise->set_value(std::move(outcome));
        });
        job->start();
    });
    return future;
}

// Runs one job on the store thread. Nothing when it did not finish in time; it then finishes (or
// not) on its own, and its outcome is dropped.
std::optional<JobOutcome> runJob(JobKind kind, const std::string& service, const std::string& user,
                                 const std::string& value, std::chrono::milliseconds timeout) {
    std::future<JobOutcome> future = queueJob(kind, service, user, value);
    if (future.wait_for(timeout) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

base::SecureStoreError storeError(const JobOutcome& outcome) {
    const std::string cause = outcome.errorString.toStdString();
    switch (outcome.error) {
    case QKeychain::EntryNotFound:
        return base::noEntryError();
    case QKeychain::NoBackendAvailable:
    case QKeychain::AccessDenied:
        return base::storeAccessFailure(cause);
    default:
        return base::storeFailure(cause);
    }
}

} // namespace

std::expected<std::optional<std::string>, base::SecureStoreError>
readSecureEntry(const std::string& service, const std::string& user, std::chrono::milliseconds timeout) {
    const auto outcome = runJob(JobKind::Read, service, user, {}, timeout);
    if (!outcome)
        return std::unexpected(timeoutError(timeout));
    if (outcome->error == QKeychain::EntryNotFound)
        return std::optional<std::string>();
    if (outcome->error != QKeychain::NoError)
        return std::unexpected(storeError(*outcome));
    auto text = base::storedValueText(outcome->data.toStdString());
    if (!text)
        return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

std::expected<void, base::SecureStoreError> writeSecureEntry(const std::string& service, const std::string& user,
                                                             const std::string& value,
                                                             std::chrono::milliseconds timeout) {
    const auto outcome = runJob(JobKind::Write, service, user, value, timeout);
    if (!outcome) {
        // The caller is told the write failed, but the store may still carry it out later (a keyring
        // that was slow to unlock): a removal queued behind it undoes it whenever it lands, so no entry
        // is left that nobody believes was written.
        queueJob(JobKind::Delete, service, user, {});
        return std::unexpected(timeoutError(timeout));
    }
    if (outcome->error != QKeychain::NoError)
        return std::unexpected(storeError(*outcome));
    return {};
}

std::expected<void, base::SecureStoreError> deleteSecureEntry(const std::string& service, const std::string& user,
                                                              std::chrono::milliseconds timeout) {
    // The Secret Service deletes a missing entry without complaint; the caller is told there was none.
    const auto existing = runJob(JobKind::Read, service, user, {}, timeout);
    if (!existing)
        return std::unexpected(timeoutError(timeout));
    if (existing->error != QKeychain::NoError)
        return std::unexpected(storeError(*existing));
    const auto outcome = runJob(JobKind::Delete, service, user, {}, timeout);
    if (!outcome)
        return std::unexpected(timeoutError(timeout));
    if (outcome->error != QKeychain::NoError)
        return std::unexpected(storeError(*outcome));
    return {};
}

} // namespace halvora::platform
