/*
 * Holds one kernel handle and closes it on destruction, on reset or on move assignment. A move
 * hands the handle over and leaves the source null, so each handle is closed once.
 */
#pragma once

#include <windows.h>

namespace halvora::platform::win32 {

/// A kernel handle that is closed when it goes out of scope. Empty when null or INVALID_HANDLE_VALUE.
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle)
        : m_handle(handle) {}
    ~OwnedHandle() { reset(); }
    OwnedHandle(OwnedHandle&& other) noexcept
        : m_handle(other.release()) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    // Gives up ownership without closing; the caller must close the returned handle.
    HANDLE release() {
        const HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    // Only a valid handle is closed, so null and INVALID_HANDLE_VALUE are simply replaced.
    void reset(HANDLE handle = nullptr) {
        if (*this)
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle = nullptr;
};

} // namespace halvora::platform::win32
