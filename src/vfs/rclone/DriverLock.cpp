/*
 * Grants the engine driver to callers in ticket order: reserve() hands out rising numbers,
 * acquire() waits until m_serving reaches its number, and a released Guard or a dropped unused
 * Ticket moves m_serving on. Tickets dropped out of turn wait in m_abandoned and are skipped when
 * reached.
 */
#include "vfs/rclone/DriverLock.h"

namespace halvora::vfs::rclone {

DriverLock::DriverLock(std::unique_ptr<RcloneManager> driver)
    : m_driver(std::move(driver)) {}

DriverLock::~DriverLock() = default;

QString DriverLock::enginePath() const {
    return m_driver ? m_driver->enginePath() : QString();
}

QString DriverLock::configPath() const {
    return m_driver ? m_driver->configPath() : QString();
}

DriverLock::Guard::Guard(Guard&& other) noexcept
    : m_lock(std::exchange(other.m_lock, nullptr)) {}

DriverLock::Guard::~Guard() {
    if (m_lock)
        m_lock->release();
}

DriverLock::Ticket::Ticket(Ticket&& other) noexcept
    : m_lock(std::exchange(other.m_lock, nullptr))
    , m_number(other.m_number) {}

DriverLock::Ticket::~Ticket() {
    if (m_lock)
        m_lock->abandon(m_number);
}

DriverLock::Guard DriverLock::Ticket::acquire() {
    // Clearing m_lock keeps this ticket's destructor from abandoning the number the Guard now
    // holds.
    DriverLock* lock = std::exchange(m_lock, nullptr);
    std::unique_lock guard(lock->m_mutex);
    lock->m_turn.wait(guard, [&] { return lock->m_serving == m_number; });
    return Guard(lock);
}

DriverLock::Ticket DriverLock::reserve() {
    std::lock_guard guard(m_mutex);
    return Ticket(this, m_nextTicket++);
}

void DriverLock::release() {
    {
        std::lock_guard guard(m_mutex);
        ++m_serving;
        skipAbandoned();
    }
    m_turn.notify_all();
}

void DriverLock::abandon(std::uint64_t number) {
    {
        std::lock_guard guard(m_mutex);
        if (number != m_serving) {
            m_abandoned.insert(number);
            return;
        }
        ++m_serving;
        skipAbandoned();
    }
    m_turn.notify_all();
}

void DriverLock::skipAbandoned() {
    // For example, with tickets 0, 1 and 2 and ticket 1 dropped early, releasing 0 sets m_serving
    // to 1, this loop moves it to 2, and ticket 2 proceeds.
    while (m_abandoned.erase(m_serving) > 0)
        ++m_serving;
}

DriverLock::Guard DriverAccess::lock() {
    // A ticket taken at call time is used once; later calls queue afresh.
    if (m_reserved) {
        DriverLock::Ticket ticket = std::move(*m_reserved);
        m_reserved.reset();
        return ticket.acquire();
    }
    return m_lock.lock();
}

} // namespace halvora::vfs::rclone
