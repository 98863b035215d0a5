// Built with mingw-w64 to keep the Windows files that talk to Win32 directly compiling and linking.
#include <cstdio>

#include "platform/KnownFolders.h"
#include "platform/SystemMessage.h"

int main() {
    const auto folder = halvora::platform::roamingAppDataFolder();
    std::printf("%s\n%s\n", folder ? folder->string().c_str() : "(none)",
                halvora::platform::systemErrorMessage(2).c_str());
    return folder ? 0 : 1;
}
