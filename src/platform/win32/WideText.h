#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// UTF-8 at our edge, UTF-16 at the Win32 API.
namespace halvora::platform::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

/// The system's message for a Win32 error number followed by " (os error N)".
std::string osErrorText(unsigned long code);

/// The same for a COM result: the Win32 error number of one that wraps a Win32 error
/// (FACILITY_WIN32), else the whole HRESULT, whose low 16 bits alone name some other error.
std::string hresultErrorText(long result);

/// A path that the Win32 file functions take at any length: an absolute path of MAX_PATH - 12
/// characters or more gets the "\\?\" prefix ("\\?\UNC\" for a share), with Windows' separators
/// and without "." and ".." (the prefix keeps the system from resolving them). Shorter paths stay
/// as they are.
std::wstring longPath(const std::filesystem::path& path);

/// UTF-16 for the Win32 API, refusing what the API would change without a word: text that is not
/// valid UTF-8 (widen() replaces it) and text with a NUL in it (the API stops there).
/// @return the text, or ERROR_NO_UNICODE_TRANSLATION or ERROR_INVALID_PARAMETER.
std::expected<std::wstring, unsigned long> widenExactly(std::string_view utf8);

} // namespace halvora::platform::win32
