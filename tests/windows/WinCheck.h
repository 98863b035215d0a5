// A small test harness for the Windows test executable, which is built with mingw-w64 and run
// under Wine. It has no dependencies: QtTest is not available to the cross build.
#pragma once

#include <string>
#include <vector>

namespace wincheck {

struct Case {
    const char* name;
    void (*run)();
};

std::vector<Case>& cases();

struct Registration {
    Registration(const char* name, void (*run)()) { cases().push_back({name, run}); }
};

/// Ends the current case with a failure; the runner reports it and goes on with the next case.
[[noreturn]] void fail(const char* file, int line, const std::string& what);

/// Ends the current case as skipped, with the reason (something Wine cannot do, say).
[[noreturn]] void skip(const std::string& why);

/// A part the executable plays when started as "<exe> --child <name> [arguments...]": a helper
/// process that the tests start. It gets the arguments after the name and returns the exit code.
struct ChildRole {
    const char* name;
    int (*run)(const std::vector<std::wstring>& arguments);
};

std::vector<ChildRole>& childRoles();

struct ChildRegistration {
    ChildRegistration(const char* name, int (*run)(const std::vector<std::wstring>&)) {
        childRoles().push_back({name, run});
    }
};

inline std::string quoted(const std::string& text) {
    return '"' + text + '"';
}

} // namespace wincheck

#define WIN_TEST(name)                                                                                                 \
    static void name();                                                                                                \
    static const ::wincheck::Registration name##_registration(#name, name);                                            \
    static void name()

#define WIN_CHECK(condition)                                                                                           \
    do {                                                                                                               \
        if (!(condition))                                                                                              \
            ::wincheck::fail(__FILE__, __LINE__, "check failed: " #condition);                                         \
    } while (false)

/// Compares two values that convert to std::string and shows both when they differ.
#define WIN_COMPARE_TEXT(actual, expected)                                                                             \
    do {                                                                                                               \
        const std::string actual_ = (actual);                                                                          \
        const std::string expected_ = (expected);                                                                      \
        if (actual_ != expected_)                                                                                      \
            ::wincheck::fail(__FILE__, __LINE__,                                                                       \
                             #actual " is " + ::wincheck::quoted(actual_) + ", expected " +                            \
                                 ::wincheck::quoted(expected_));                                                       \
    } while (false)

#define WIN_CHILD_ROLE(name)                                                                                           \
    static int name([[maybe_unused]] const std::vector<std::wstring>& arguments);                                      \
    static const ::wincheck::ChildRegistration name##_role(#name, name);                                               \
    static int name([[maybe_unused]] const std::vector<std::wstring>& arguments)
