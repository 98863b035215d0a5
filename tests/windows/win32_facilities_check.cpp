// Built with mingw-w64 to keep the Windows files that talk to Win32 directly compiling and linking.
#include <cstdio>

#include "platform/KnownFolders.h"
#include "platform/LoopbackSocket.h"
#include "platform/SystemMessage.h"

int main() {
    const auto folder = halvora::platform::roamingAppDataFolder();
    std::printf("%s\n%s\n", folder ? folder->string().c_str() : "(none)",
                halvora::platform::systemErrorMessage(2).c_str());
    const auto listener = halvora::platform::listenOnLoopback(0);
    std::printf("loopback listener: %s\n",
                listener ? "bound" : halvora::platform::systemErrorMessage(listener.error()).c_str());
    if (listener)
        halvora::platform::closeLoopbackSocket(*listener);
    return folder && listener ? 0 : 1;
}
