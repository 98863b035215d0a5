#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "vfs/rclone/RcloneManager.h"

namespace halvora::vfs::rclone {

/// The one lock around the engine driver. It is granted first come, first served: each caller
/// takes a ticket (a place in the queue) and is let in when every earlier ticket has been used
/// or given up. A command can take its ticket when it is called and use it later, so commands
/// get the driver in call order even though each runs on its own thread.
class DriverLock {
public:
    explicit DriverLock(std::unique_ptr<RcloneManager> driver);
    ~DriverLock();
    DriverLock(const DriverLock&) = delete;
    DriverLock& operator=(const DriverLock&) = delete;

    /// Holds the lock while it lives.
    class Guard {
    public:
        Guard(Guard&& other) noexcept;
        Guard& operator=(Guard&&) = delete;
        ~Guard();
        RcloneManager& operator*() const { return *m_lock->m_driver; }
        RcloneManager* operator->() const { return m_lock->m_driver.get(); }

    private:
        friend class DriverLock;
        explicit Guard(DriverLock* lock)
            : m_lock(lock) {}
        DriverLock* m_lock;
    };

    /// A place in the queue. Dropping it unused gives the place up.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket();
        /// Blocks until every earlier ticket has been served, then holds the lock.
        Guard acquire();

    private:
        friend class DriverLock;
        Ticket(DriverLock* lock, std::uint64_t number)
            : m_lock(lock)
            , m_number(number) {}
        DriverLock* m_lock;
        std::uint64_t m_number;
    };

    Ticket reserve();
    /// The driver's engine. It never changes once the driver is built, so it is read without the
    /// lock; empty without a driver.
    QString enginePath() const;
    /// The engine's configuration file; like the engine, fixed once the driver is built.
    QString configPath() const;
    /// Takes a ticket now and waits for it.
    Guard lock() { return reserve().acquire(); }

private:
    void release(); // the holder is done: serve the next ticket
    void abandon(std::uint64_t number);
    void skipAbandoned(); // with m_mutex held

    std::unique_ptr<RcloneManager> m_driver;
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_nextTicket = 0;
    std::uint64_t m_serving = 0;
    std::set<std::uint64_t> m_abandoned;
};

/// How a command reaches the driver: with a ticket taken when it was called, or, for a command that
/// needs the driver only late in its run, with one taken when it asks.
class DriverAccess {
public:
    DriverAccess(DriverLock& lock, std::optional<DriverLock::Ticket> reserved)
        : m_lock(lock)
        , m_reserved(std::move(reserved)) {}
    DriverLock::Guard lock();

private:
    DriverLock& m_lock;
    std::optional<DriverLock::Ticket> m_reserved;
};

} // namespace halvora::vfs::rclone
