#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "WaitLimits.h"

namespace halvora::test {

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
