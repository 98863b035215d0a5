#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace halvora::test {

/// How long a test waits for its own threads at most; far above what a busy machine needs.
inline constexpr std::chrono::seconds kThreadWaitLimit{30};

/// Holds the threads that reach it until the test opens it.
class Gate {
public:
    void open();
    /// Waits until the gate is open, at most limit; false when the limit was reached. The thread
    /// goes on either way, so a failing test never leaves it waiting.
    bool pass(std::chrono::milliseconds limit = kThreadWaitLimit);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

/// Counts the threads that got somewhere, so the test can wait for them.
class Arrivals {
public:
    void arrive();
    /// Waits until count threads have arrived, at most limit; false when the limit was reached.
    [[nodiscard]] bool waitFor(int count, std::chrono::milliseconds limit = kThreadWaitLimit);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_count = 0;
};

} // namespace halvora::test
