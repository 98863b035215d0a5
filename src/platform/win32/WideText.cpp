#include "platform/win32/WideText.h"

#include <windows.h>

#include "platform/SystemMessage.h"

namespace halvora::platform::win32 {

std::wstring widen(std::string_view utf8) {
    if (utf8.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty())
        return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size, nullptr, nullptr);
    return out;
}

std::string osErrorText(unsigned long code) {
    return systemErrorMessage(static_cast<int>(code)) + " (os error " + std::to_string(code) + ")";
}

std::string hresultErrorText(long result) {
    if (HRESULT_FACILITY(result) == FACILITY_WIN32)
        return osErrorText(static_cast<unsigned long>(HRESULT_CODE(result)));
    return osErrorText(static_cast<unsigned long>(result));
}

std::expected<std::wstring, unsigned long> widenExactly(std::string_view utf8) {
    if (utf8.find('\0') != std::string_view::npos)
        return std::unexpected(ERROR_INVALID_PARAMETER);
    if (utf8.empty())
        return std::wstring();
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size == 0)
        return std::unexpected(ERROR_NO_UNICODE_TRANSLATION);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

} // namespace halvora::platform::win32
