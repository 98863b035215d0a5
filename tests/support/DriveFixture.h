#pragma once

#include <chrono>
#include <memory>

#include <QString>

#include "platform/MountProcess.h"
#include "platform/Process.h"
#include "vfs/rclone/RcloneManager.h"

namespace halvora::test {

/// Folders, remotes and engines for tests that mount real drives: each account's remote is an
/// alias of a folder of its own, so what is written through a drive can be checked on disk.
/// Everything lives below one root folder, and cleanUp() leaves no engine and no mount of it.
class DriveFixture {
public:
    explicit DriveFixture(const QString& root);
    ~DriveFixture();
    DriveFixture(const DriveFixture&) = delete;
    DriveFixture& operator=(const DriveFixture&) = delete;

    QString path(const QString& relative) const;
    QString roamingDir() const { return path("roaming"); }
    QString mountRoot() const { return path("mnt"); }
    QString logDir() const { return path("logs"); }
    QString cacheDir() const { return path("cache"); }
    /// The engine's cache folder of one account.
    QString accountCacheDir(const QString& accountId) const;
    /// The folder behind an account's remote (created).
    QString backDir(const QString& accountId) const;
    QString mountPoint(const QString& letter) const;

    /// The product's values, but a mount waits long for its drive: tests wait on what happens.
    vfs::rclone::MountSettings settings() const;
    /// The engine driver on the real engine, or on a fake engine script (its body after "#!/bin/sh"),
    /// ending each engine run that reaches runTimeLimit.
    std::unique_ptr<vfs::rclone::RcloneManager>
    manager(const vfs::rclone::MountSettings& settings, const QByteArray& fakeEngine = {},
            std::chrono::milliseconds runTimeLimit = platform::kDefaultRunTimeLimit);
    std::unique_ptr<vfs::rclone::RcloneManager> manager() { return manager(settings()); }
    /// The resource directory of the latest manager().
    QString resourceDir() const { return m_resourceDir; }
    /// Writes the account's remote into the configuration.
    void addRemote(vfs::rclone::RcloneManager& manager, const QString& accountId) const;

    /// Ends every process whose command line names the root and removes every mount below it.
    void cleanUp() const;

private:
    QString m_root;
    QString m_resourceDir;
    int m_managers = 0;
};

/// An engine stopped with SIGSTOP, as a hung engine: its mount answers nothing. However the test
/// ends, the engine is killed when this goes, so no stopped engine outlives it.
class StoppedEngine {
public:
    /// Stops the engine and waits (bounded) until the system shows it stopped.
    explicit StoppedEngine(const platform::ProcessIdentity& engine);
    ~StoppedEngine();
    StoppedEngine(const StoppedEngine&) = delete;
    StoppedEngine& operator=(const StoppedEngine&) = delete;

    /// Whether the engine was seen stopped.
    bool isStopped() const { return m_stopped; }

private:
    platform::ProcessIdentity m_engine;
    bool m_stopped = false;
};

/// How many threads of this process wait in the kernel for an answer from a FUSE engine.
int threadsWaitingOnEngines();

/// Whether a folder is listed as a mount point at all (live or dead).
bool isListedMount(const QString& path);

} // namespace halvora::test
