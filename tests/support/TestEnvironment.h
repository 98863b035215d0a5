#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTest>

namespace halvora::test {

/// Gives this test process a home and XDG folders of its own below a fresh temporary folder,
/// so that no test sees the user's (or another test's) configuration, cache or mounts.
/// @return the temporary folder that holds them.
QString isolateEnvironment();

/// The folder made by isolateEnvironment().
QString testRoot();

} // namespace halvora::test

/// Like QTEST_GUILESS_MAIN, with an isolated home for the test process.
#define HALVORA_TEST_MAIN(TestObject)                                                                                  \
    int main(int argc, char** argv) {                                                                                  \
        halvora::test::isolateEnvironment();                                                                           \
        QCoreApplication app(argc, argv);                                                                              \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
