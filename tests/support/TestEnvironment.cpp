/*
 * Builds a temporary root for each process that holds a private home and XDG folders, exports
 * their paths, and keeps the root for testRoot. HALVORA_TEST_MAIN calls it before the
 * QCoreApplication exists.
 */
#include "TestEnvironment.h"

#include <cstdlib>
#include <stdexcept>

#include <QByteArray>
#include <QDir>

namespace halvora::test {

namespace {
// Empty until isolateEnvironment succeeds; testRoot returns it as it is.
QString g_root;
}

QString isolateEnvironment() {
    QByteArray base = qgetenv("TMPDIR");
    if (base.isEmpty())
        base = "/tmp";
    QByteArray pattern = base + "/halvora-test-XXXXXX";
    // mkdtemp replaces the six X characters in the buffer itself and creates the folder for the
    // owner only, so pattern holds the real path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary test folder");
    g_root = QString::fromLocal8Bit(pattern);
    const QDir root(g_root);
    const QString home = root.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    const std::pair<const char*, QString> vars[] = {
        {"HOME", home},
        {"XDG_CONFIG_HOME", home + QStringLiteral("/.config")},
        {"XDG_CACHE_HOME", home + QStringLiteral("/.cache")},
        {"XDG_DATA_HOME", home + QStringLiteral("/.local/share")},
    };
    for (const auto& [name, value] : vars) {
        // Each folder is created before it is exported, so code that expects the XDG folders to
        // exist finds them.
        QDir().mkpath(value);
        qputenv(name, value.toLocal8Bit());
    }
    return g_root;
}

QString testRoot() { return g_root; }

} // namespace halvora::test
