// Runs every case of the Windows test executable, or those whose name contains the first argument.
// Exit status 0 when none failed.
#include <cstdio>
#include <cstring>
#include <exception>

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

void skip(const std::string& why) { throw Skipped{why}; }

} // namespace wincheck

int main(int argc, char** argv) {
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
