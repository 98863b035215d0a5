#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QTest>

#include "TestEnvironment.h"

namespace halvora::test {

/// A D-Bus session bus of the test's own, so that no test talks to the desktop's.
class PrivateSessionBus {
public:
    /// With activation false the bus knows no service folders, so no service (the Secret Service,
    /// for one) can be started on it: only what connects to it by itself is there.
    explicit PrivateSessionBus(bool activation = true);
    ~PrivateSessionBus();
    /// Empty when no bus could be started (dbus-daemon missing).
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_configPath;
};

} // namespace halvora::test

/// Like HALVORA_TEST_MAIN, on a session bus of the test's own on which no service can be started:
/// there is no Secret Service but one the test starts itself. The bus is in place before anything in
/// the process connects to a session bus.
#define HALVORA_PRIVATE_BUS_TEST_MAIN(TestObject)                                                                      \
    int main(int argc, char** argv) {                                                                                  \
        halvora::test::isolateEnvironment();                                                                           \
        halvora::test::PrivateSessionBus bus(false);                                                                   \
        if (bus.address().isEmpty()) {                                                                                 \
            qCritical("could not start a private dbus-daemon");                                                        \
            return 1;                                                                                                  \
        }                                                                                                              \
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());                                                   \
        QCoreApplication app(argc, argv);                                                                              \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
