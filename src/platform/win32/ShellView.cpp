#include "platform/win32/ShellView.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include "platform/win32/WideText.h"

namespace halvora::platform::win32 {

namespace {

std::string notShownText(const std::filesystem::path& path, const std::string& cause) {
    return "Explorer could not show " + narrow(std::filesystem::path(path).make_preferred().wstring()) + ": " + cause;
}

// The shell's calls need COM on the calling thread; it is left as it was found.
class ComScope {
public:
    ComScope()
        : m_result(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        if (SUCCEEDED(m_result))
            CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    HRESULT m_result;
};

} // namespace

std::expected<void, std::string> revealInExplorer(const std::filesystem::path& path) {
    const std::filesystem::path item = std::filesystem::path(path).make_preferred();
    if (GetFileAttributesW(item.c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(notShownText(item, osErrorText(GetLastError())));
    ComScope com;
    PIDLIST_ABSOLUTE list = ILCreateFromPathW(item.c_str());
    if (!list)
        return std::unexpected(notShownText(item, osErrorText(ERROR_FILE_NOT_FOUND)));
    const HRESULT result = SHOpenFolderAndSelectItems(list, 0, nullptr, 0);
    ILFree(list);
    if (FAILED(result))
        return std::unexpected(notShownText(item, hresultErrorText(result)));
    return {};
}

std::expected<void, std::string> openFolderInExplorer(const std::filesystem::path& path) {
    const std::filesystem::path folder = std::filesystem::path(path).make_preferred();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(notShownText(folder, osErrorText(GetLastError())));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return revealInExplorer(folder);
    ComScope com;
    // "explore" opens the folder in Explorer even where another program claims the folder verb.
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    // COM is uninitialised right after the call: the shell must finish its work before it returns.
    request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    request.lpVerb = L"explore";
    request.lpFile = folder.c_str();
    request.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&request))
        return std::unexpected(notShownText(folder, osErrorText(GetLastError())));
    return {};
}

} // namespace halvora::platform::win32
