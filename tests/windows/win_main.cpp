// Runs every case of the Windows test executable, or those whose name contains the first argument.
// Exit status 0 when none failed.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>

#include <windows.h>

#include <shellapi.h>

#include "WinCheck.h"

namespace wincheck {

namespace {
struct Failure {
    std::string what;
};
struct Skipped {
    std::string why;
};
} // namespace

std::vector<Case>& cases() {
    static std::vector<Case> all;
    return all;
}

void fail(const char* file, int line, const std::string& what) {
    throw Failure{std::string(file) + ":" + std::to_string(line) + ": " + what};
}

void skip(const std::string& why) {
    throw Skipped{why};
}

std::vector<ChildRole>& childRoles() {
    static std::vector<ChildRole> all;
    return all;
}

} // namespace wincheck

namespace {

// "--child <role> [arguments...]": play a helper role, with the arguments as the system split
// them from the wide command line (the narrow argv loses what the code page cannot hold).
int playChildRole() {
    int count = 0;
    wchar_t** items = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> arguments(items + std::min(count, 3), items + count);
    const std::wstring role = count > 2 ? items[2] : L"";
    LocalFree(items);
    for (const auto& child : wincheck::childRoles()) {
        if (role == std::wstring(child.name, child.name + std::strlen(child.name)))
            return child.run(arguments);
    }
    std::fprintf(stderr, "no child role of that name\n");
    return 125;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return playChildRole();
    const char* filter = argc > 1 ? argv[1] : nullptr;
    int passed = 0, failed = 0, skipped = 0;
    for (const auto& test : wincheck::cases()) {
        if (filter && !std::strstr(test.name, filter))
            continue;
        try {
            test.run();
            ++passed;
            std::printf("PASS   %s\n", test.name);
        } catch (const wincheck::Failure& failure) {
            ++failed;
            std::printf("FAIL   %s\n       %s\n", test.name, failure.what.c_str());
        } catch (const wincheck::Skipped& skip) {
            ++skipped;
            std::printf("SKIP   %s: %s\n", test.name, skip.why.c_str());
        } catch (const std::exception& error) {
            ++failed;
            std::printf("FAIL   %s\n       exception: %s\n", test.name, error.what());
        }
        std::fflush(stdout);
    }
    std::printf("%d passed, %d failed, %d skipped\n", passed, failed, skipped);
    return failed == 0 && passed > 0 ? 0 : 1;
}
