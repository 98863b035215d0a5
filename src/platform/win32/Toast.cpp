#include "platform/win32/Toast.h"

namespace halvora::platform::win32 {

void showToast(const CommandRunner& run, const win::ToastText& toast) {
    run("powershell", win::powershellArguments(win::toastScript(toast)), kToastRunLimit);
}

} // namespace halvora::platform::win32
