// The roaming folder, the system's error texts and a loopback listener, on Win32 directly.
#include "WinCheck.h"

#include "platform/KnownFolders.h"
#include "platform/LoopbackSocket.h"
#include "platform/SystemMessage.h"

using namespace halvora::platform;

WIN_TEST(roamingFolderIsAnExistingAbsoluteFolder) {
    const auto folder = roamingAppDataFolder();
    WIN_CHECK(folder.has_value());
    WIN_CHECK(folder->is_absolute());
    WIN_CHECK(std::filesystem::is_directory(*folder));
}

WIN_TEST(systemErrorTextHasNoLineBreak) {
    const std::string text = systemErrorMessage(2); // ERROR_FILE_NOT_FOUND
    WIN_CHECK(!text.empty());
    WIN_CHECK(text.find('\n') == std::string::npos && text.find('\r') == std::string::npos);
}

WIN_TEST(loopbackListenerBinds) {
    const auto listener = listenOnLoopback(0);
    if (!listener)
        ::wincheck::fail(__FILE__, __LINE__, "listen failed: " + systemErrorMessage(listener.error()));
    closeLoopbackSocket(*listener);
}
