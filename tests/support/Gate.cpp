/*
 * A flag that stays set once opened and a count that only grows, each guarded by its mutex;
 * waiters re-check under it, so a signal sent before the wait is not lost.
 */
#include "Gate.h"

namespace halvora::test {

void Gate::open() {
    {
        std::lock_guard guard(m_mutex);
        m_open = true;
    }
    m_changed.notify_all();
}

bool Gate::pass(std::chrono::milliseconds limit) {
    std::unique_lock guard(m_mutex);
    return m_changed.wait_for(guard, limit, [&] { return m_open; });
}

void Arrivals::arrive() {
    {
        std::lock_guard guard(m_mutex);
        ++m_count;
    }
    m_changed.notify_all();
}

bool Arrivals::waitFor(int count, std::chrono::milliseconds limit) {
    std::unique_lock guard(m_mutex);
    return m_changed.wait_for(guard, limit, [&] { return m_count >= count; });
}

} // namespace halvora::test
