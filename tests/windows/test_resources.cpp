// The application's resource script, compiled by windres and linked into this executable: its
// version information, its icon and its manifest, read back through the system.
#include <windows.h>

#include "WinCheck.h"

#include "platform/win32/WideText.h"

using namespace halvora::platform::win32;

// The project's version, given to the compiler as a bare number (5.21.0).
#define HALVORA_TEXT(x) #x
// Two levels make HALVORA_VERSION_NUMBER expand before # turns it into text: a bare 5.21.0 becomes
// "5.21.0", where one level would give the macro's own name.
#define HALVORA_TEXT_OF(x) HALVORA_TEXT(x)
#define HALVORA_VERSION HALVORA_TEXT_OF(HALVORA_VERSION_NUMBER)

namespace {

std::string versionString(const std::vector<char>& info, const wchar_t* name) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value)
        return "<none>";
    // length is taken as counting the terminating null, so one character is dropped; a zero length
    // gives an empty string.
    return narrow(std::wstring(value, length > 0 ? length - 1 : 0));
}

} // namespace

WIN_TEST(versionInformationNamesTheProductAndItsVersion) {
    wchar_t self[MAX_PATH];
    WIN_CHECK(GetModuleFileNameW(nullptr, self, MAX_PATH) > 0);
    // A size of 0 means the executable carries no version information, and the test fails before
    // any buffer is made.
    const DWORD size = GetFileVersionInfoSizeW(self, nullptr);
    WIN_CHECK(size > 0);
    std::vector<char> info(size);
    WIN_CHECK(GetFileVersionInfoW(self, 0, size, info.data()));
    WIN_COMPARE_TEXT(versionString(info, L"ProductName"), "Halvora");
    WIN_COMPARE_TEXT(versionString(info, L"ProductVersion"), HALVORA_VERSION);
    WIN_COMPARE_TEXT(versionString(info, L"FileVersion"), HALVORA_VERSION);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    WIN_CHECK(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed);
    // The fixed part holds the version as 16-bit numbers in the high and low words; 5.21.0 is
    // stored with dwProductVersionMS 0x00050015 and 0 in the high word of dwProductVersionLS, and
    // the fourth number is not compared.
    const std::string numbers = std::to_string(HIWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(LOWORD(fixed->dwProductVersionMS)) + "." +
                                std::to_string(HIWORD(fixed->dwProductVersionLS));
    WIN_COMPARE_TEXT(numbers, HALVORA_VERSION);
}

WIN_TEST(applicationIconIsThere) {
    // The application icon is looked up as resource 1 of this executable.
    const HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
    WIN_CHECK(icon != nullptr);
}

WIN_TEST(manifestAsksForWhatTheApplicationNeeds) {
    // The manifest is resource 1 of type 24.
    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    WIN_CHECK(found != nullptr);
    const HGLOBAL loaded = LoadResource(nullptr, found);
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    WIN_CHECK(bytes != nullptr);
    // SizeofResource bounds the text, since the resource data carries no guaranteed terminator.
    const std::string manifest(bytes, SizeofResource(nullptr, found));
    // Each fragment must appear literally; the manifest's version has a fourth ".0" part after the
    // three-number version, and the first fragment not found fails the test and is named.
    for (const char* part : {
             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", // Windows 10 and 11
             ">true</longPathAware>",
             ">PerMonitorV2</dpiAwareness>",
             "<requestedExecutionLevel level=\"asInvoker\"",
             "version=\"" HALVORA_VERSION ".0\"",
         }) {
        if (manifest.find(part) == std::string::npos)
            ::wincheck::fail(__FILE__, __LINE__, std::string("the manifest lacks ") + part);
    }
}
