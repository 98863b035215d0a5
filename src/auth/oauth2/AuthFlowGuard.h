#pragma once

#include <atomic>
#include <optional>
#include <utility>

namespace halvora::auth::oauth2 {

/// Lets one browser sign-in run at a time. Its only changes are an atomic test-and-set that takes it
/// and an atomic store that frees it.
class AuthFlowGuard {
public:
    /// The one guard of the process, which the start_auth command uses.
    static AuthFlowGuard& process();

    /// Frees the guard when it goes away, unless released earlier.
    class Hold {
    public:
        explicit Hold(AuthFlowGuard& guard)
            : m_guard(&guard) {}
        Hold(Hold&& other) noexcept
            : m_guard(std::exchange(other.m_guard, nullptr)) {}
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;
        ~Hold() { release(); }

        void release();

    private:
        AuthFlowGuard* m_guard;
    };

    /// Takes the guard when it is free.
    /// @return the hold that frees it again, or nothing when another sign-in has it.
    std::optional<Hold> take();

    bool isTaken() const;

private:
    std::atomic<bool> m_taken{false};
};

} // namespace halvora::auth::oauth2
