/*
 * Turns a Win32 error number into the system's message as UTF-8, without its trailing line break,
 * or into "Unknown error N" when the system has no message for it.
 */
#include "base/SystemMessage.h"

#include <windows.h>

namespace halvora {

std::string base::systemErrorMessage(int code) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length == 0 || !text)
        return "Unknown error " + std::to_string(code);
    std::wstring message(text, length);
    // The system allocated this buffer (FORMAT_MESSAGE_ALLOCATE_BUFFER), so it is released with
    // LocalFree once its text is copied.
    LocalFree(text);
    // FormatMessage ends its messages with a line break.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
        message.pop_back();
    // The first call, without a buffer, returns the UTF-8 length that sizes the string the second
    // call fills.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), utf8.data(), size, nullptr,
                        nullptr);
    return utf8;
}

} // namespace halvora
