#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace halvora::base {

/// Looks at things that may never answer: a stopped engine leaves whoever opens its mount waiting in
/// the kernel. Each look runs on a thread of its own; the caller waits only until the look's time is
/// up. The thread is left to finish (or stay stuck) on its own, and while it runs it is the one look
/// under its key: later callers wait for it, at most until its own time is up, and never start
/// another. Keep an instance for the life of the process (a stuck look may end while it exits).
template <typename Key, typename Outcome> class BoundedLooks {
public:
    /// The outcome of work, or nothing when it did not finish within timeout (or within the time of
    /// the look already running under the same key). noThread is the outcome when no thread can be
    /// started: an error, never "no answer", which would get a drive that may be fine taken down.
    std::optional<Outcome> lookWithin(const Key& key, std::chrono::milliseconds timeout, std::function<Outcome()> work,
                                      Outcome noThread) {
        std::shared_ptr<Look> look;
        {
            const std::lock_guard lock(mutex_);
            std::shared_ptr<Look>& running = running_[key];
            if (running) {
                look = running;
            } else {
                look = running = std::make_shared<Look>();
                look->deadline = std::chrono::steady_clock::now() + timeout;
                try {
                    std::thread([this, key, look, work = std::move(work)] {
                        const Outcome outcome = work();
                        {
                            const std::lock_guard lock(mutex_);
                            const auto found = running_.find(key);
                            if (found != running_.end() && found->second == look)
                                running_.erase(found);
                        }
                        const std::lock_guard lock(look->mutex);
                        look->outcome = outcome;
                        look->finished.notify_all();
                    }).detach();
                } catch (const std::system_error&) {
                    running_.erase(key);
                    return noThread;
                }
            }
        }
        const auto until = std::min(look->deadline, std::chrono::steady_clock::now() + timeout);
        std::unique_lock lock(look->mutex);
        look->finished.wait_until(lock, until, [&] { return look->outcome.has_value(); });
        return look->outcome;
    }

private:
    struct Look {
        std::mutex mutex;
        std::condition_variable finished;
        std::optional<Outcome> outcome;
        std::chrono::steady_clock::time_point deadline;
    };

    std::mutex mutex_;
    std::map<Key, std::shared_ptr<Look>> running_;
};

} // namespace halvora::base
