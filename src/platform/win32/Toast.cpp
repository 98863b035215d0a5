#include "platform/win32/Toast.h"

namespace halvora::platform::win32 {

void showToast(const CommandRunner& run, const base::ToastText& toast) {
    run("powershell", base::powershellArguments(base::toastScript(toast)), kToastRunLimit);
}

} // namespace halvora::platform::win32
