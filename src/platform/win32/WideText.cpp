#include "platform/win32/WideText.h"

#include <algorithm>

#include <windows.h>

#include "base/SystemMessage.h"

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
    return base::systemErrorMessage(static_cast<int>(code)) + " (os error " + std::to_string(code) + ")";
}

std::string hresultErrorText(long result) {
    if (HRESULT_FACILITY(result) == FACILITY_WIN32)
        return osErrorText(static_cast<unsigned long>(HRESULT_CODE(result)));
    return osErrorText(static_cast<unsigned long>(result));
}

std::wstring longPath(const std::filesystem::path& path) {
    std::wstring text = path.native();
    std::replace(text.begin(), text.end(), L'/', L'\\');
    if (text.size() < MAX_PATH - 12 || text.starts_with(L"\\\\?\\"))
        return path.native();
    // The root stays as it is: "C:\" or a share's "\\server\share\"; "." and ".." below it are
    // resolved here, as the system no longer does it for a prefixed path.
    std::size_t rootEnd = 0;
    if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\') {
        rootEnd = 3;
    } else if (text.starts_with(L"\\\\")) {
        const std::size_t server = text.find(L'\\', 2);
        const std::size_t share = server == std::wstring::npos ? server : text.find(L'\\', server + 1);
        if (share == std::wstring::npos)
            return path.native();
        rootEnd = share + 1;
    } else {
        return path.native(); // relative: the system resolves it against the current folder
    }
    std::filesystem::path rest = std::filesystem::path(text.substr(rootEnd)).lexically_normal();
    const std::wstring normal = text.substr(0, rootEnd) + rest.make_preferred().native();
    if (normal.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + normal.substr(2);
    return L"\\\\?\\" + normal;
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
