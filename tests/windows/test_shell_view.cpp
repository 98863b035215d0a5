// Explorer showing a path. Wine has no Explorer to look at, so only what is refused is run here.
#include "WinCheck.h"

#include "platform/win32/ShellView.h"
#include "platform/win32/WideText.h"

using namespace halvora::platform;

WIN_TEST(missingPathsAreNotShown) {
    const std::filesystem::path missing = L"C:\\no-such-folder-\x00e5\\report.txt";
    const std::string shown = "C:\\no-such-folder-\xc3\xa5\\report.txt";
    const std::expected<void, std::string> outcomes[] = {win32::revealInExplorer(missing),
                                                         win32::openFolderInExplorer(missing),
                                                         win32::openFolderInExplorer(L"C:/no-such-folder-\x00e5")};
    for (const auto& outcome : outcomes) {
        WIN_CHECK(!outcome);
        // "Explorer could not show <path>: <system text> (os error 3)", with the path in Windows' form.
        WIN_CHECK(outcome.error().rfind("Explorer could not show C:\\no-such-folder-\xc3\xa5", 0) == 0);
        WIN_CHECK(outcome.error().ends_with(" (os error 3)") || outcome.error().ends_with(" (os error 2)"));
    }
    WIN_CHECK(win32::revealInExplorer(missing).error().find(shown) != std::string::npos);
}
