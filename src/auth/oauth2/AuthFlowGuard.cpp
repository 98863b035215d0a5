/*
 * A process-wide flag that only one sign-in holds at a time: take sets it atomically and hands out
 * a Hold, and the Hold clears it on release or destruction.
 */
#include "auth/oauth2/AuthFlowGuard.h"

namespace halvora::auth::oauth2 {

AuthFlowGuard& AuthFlowGuard::process() {
    static AuthFlowGuard guard;
    return guard;
}

std::optional<AuthFlowGuard::Hold> AuthFlowGuard::take() {
    // exchange returns the old value, so a take while the flag is held gets nothing.
    if (m_taken.exchange(true))
        return std::nullopt;
    return std::optional<Hold>(std::in_place, *this);
}

bool AuthFlowGuard::isTaken() const {
    return m_taken.load();
}

void AuthFlowGuard::Hold::release() {
    // Nulling the pointer makes a second release, or the destructor after a release, do nothing.
    if (m_guard)
        std::exchange(m_guard, nullptr)->m_taken.store(false);
}

} // namespace halvora::auth::oauth2
