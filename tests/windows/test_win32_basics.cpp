// The roaming folder, the system's error texts and a loopback listener, on Win32 directly.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "WinCheck.h"

#include "base/SystemMessage.h"
#include "platform/win32/KnownFolders.h"
#include "platform/win32/LoopbackSocket.h"
#include "platform/win32/WideText.h"

using namespace halvora::platform;

WIN_TEST(roamingFolderIsAnExistingAbsoluteFolder) {
    const auto folder = win32::roamingAppDataFolder();
    WIN_CHECK(folder.has_value());
    WIN_CHECK(folder->is_absolute());
    WIN_CHECK(std::filesystem::is_directory(*folder));
}

WIN_TEST(systemErrorTextHasNoLineBreak) {
    const std::string text = halvora::base::systemErrorMessage(2); // ERROR_FILE_NOT_FOUND
    WIN_CHECK(!text.empty());
    WIN_CHECK(text.find('\n') == std::string::npos && text.find('\r') == std::string::npos);
}

WIN_TEST(comResultsGiveTheirOwnErrorNumbers) {
    using halvora::platform::win32::hresultErrorText;
    // One that wraps a Win32 error is that error; any other is itself, never its low 16 bits
    // (E_FAIL's are 16389).
    WIN_CHECK(hresultErrorText(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)).ends_with(" (os error 2)"));
    WIN_CHECK(hresultErrorText(E_FAIL).ends_with(" (os error 2147500037)"));
    WIN_CHECK(hresultErrorText(E_NOINTERFACE).ends_with(" (os error 2147500034)"));
}

WIN_TEST(loopbackListenerBindsAndIsStillOpenWhenHandedBack) {
    // Nothing else in this process uses Winsock before the listener is made: the socket handed back
    // must stay open on its own, as it does when the sign-in hands it to Qt.
    const auto listener = win32::listenOnLoopback(0);
    if (!listener)
        ::wincheck::fail(__FILE__, __LINE__, "listen failed: " + halvora::base::systemErrorMessage(listener.error()));
    const SOCKET socket = static_cast<SOCKET>(*listener);
    sockaddr_in bound{};
    int size = sizeof bound;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&bound), &size) != 0)
        ::wincheck::fail(__FILE__, __LINE__,
                         "the listener was closed before it was handed back: getsockname failed with " +
                             std::to_string(WSAGetLastError()));
    WIN_CHECK(bound.sin_family == AF_INET);
    WIN_CHECK(ntohl(bound.sin_addr.s_addr) == INADDR_LOOPBACK);
    WIN_CHECK(ntohs(bound.sin_port) != 0);

    // A client reaches it and the connection is taken.
    WSADATA data;
    WIN_CHECK(WSAStartup(MAKEWORD(2, 2), &data) == 0);
    const SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    WIN_CHECK(client != INVALID_SOCKET);
    const bool connected = ::connect(client, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) == 0;
    const int connectError = connected ? 0 : WSAGetLastError();
    const SOCKET accepted = connected ? ::accept(socket, nullptr, nullptr) : INVALID_SOCKET;
    if (accepted != INVALID_SOCKET)
        ::closesocket(accepted);
    ::closesocket(client);
    win32::closeLoopbackSocket(*listener);
    WSACleanup();
    if (!connected)
        ::wincheck::fail(__FILE__, __LINE__,
                         "could not connect to the listener: error " + std::to_string(connectError));
    WIN_CHECK(accepted != INVALID_SOCKET);
}
