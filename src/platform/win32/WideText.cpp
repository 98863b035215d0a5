#include "platform/win32/WideText.h"

#include <algorithm>
#include <vector>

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

namespace {

// "." and ".." resolved below a root, as the system resolves them for a path without the prefix:
// ".." at the root stays at the root.
std::wstring normalBelowRoot(std::wstring_view rest) {
    std::vector<std::wstring_view> parts;
    std::size_t at = 0;
    while (at <= rest.size()) {
        const std::size_t next = std::min(rest.find(L'\\', at), rest.size());
        const std::wstring_view part = rest.substr(at, next - at);
        if (part == L"..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        at = next + 1;
    }
    std::wstring out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += L'\\';
        out += parts[i];
    }
    // A trailing separator names the same folder; keep it where the caller wrote one.
    if (!out.empty() && (rest.ends_with(L'\\') || rest.ends_with(L"\\.") || rest.ends_with(L"\\..")))
        out += L'\\';
    return out;
}

} // namespace

std::wstring longPath(const std::filesystem::path& path) {
    std::wstring text = path.native();
    std::replace(text.begin(), text.end(), L'/', L'\\');
    // Device paths ("\\.\pipe\...", "\\.\C:") are the system's own names: left alone.
    if (text.starts_with(L"\\\\.\\"))
        return path.native();
    // Already in the long form: the system takes it literally, so only the separators are mended.
    if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\??\\"))
        return text;
    // The root stays as it is: "C:\" or a share's "\\server\share\".
    std::size_t rootEnd = 0;
    if (text.size() >= 3 && text[1] == L':' && text[2] == L'\\') {
        rootEnd = 3;
    } else if (text.starts_with(L"\\\\")) {
        const std::size_t server = text.find(L'\\', 2);
        const std::size_t share = server == std::wstring::npos ? server : text.find(L'\\', server + 1);
        if (server == 2 || share == std::wstring::npos)
            return path.native();
        rootEnd = share + 1;
    } else {
        return path.native(); // relative: the system resolves it against the current folder
    }
    if (text.size() < MAX_PATH - 12)
        return path.native();
    // "." and ".." are resolved here, as the system no longer does it for a prefixed path.
    const std::wstring normal = text.substr(0, rootEnd) + normalBelowRoot(std::wstring_view(text).substr(rootEnd));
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
