/*
 * Provides Linux test support for real mounts. The fixture lays out folders below one root, builds
 * engine managers with either a fake engine script or /usr/bin/rclone, and writes alias remotes
 * that point at per-account folders. Cleanup kills every process whose command line names the
 * root, then lazily unmounts every mount below it. The helpers read /proc: mountinfo for mounts,
 * cmdline for processes, each thread's wchan for waits on FUSE, and stat for a process's state.
 * StoppedEngine freezes an engine with SIGSTOP and kills it when it is destroyed.
 */
#include "DriveFixture.h"

#include <csignal>
#include <stdexcept>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include "TestFiles.h"
#include "WaitLimits.h"
#include "platform/MountPoints.h"

namespace halvora::test {

namespace {

// If mountinfo cannot be opened, the list is empty, so callers see no mounts instead of an error.
std::vector<platform::MountInfoEntry> mounts() {
    QFile file(QStringLiteral("/proc/self/mountinfo"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return platform::parseMountInfo(file.readAll());
}

// Only numeric /proc entries are processes. This process is skipped, so cleanup never kills the
// test itself. The match is a substring search over the raw cmdline bytes, whose arguments are
// separated by NUL bytes.
QList<qint64> processesMentioning(const QString& text) {
    QList<qint64> found;
    const QByteArray needle = text.toLocal8Bit();
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = name.toLongLong(&numeric);
        if (numeric && pid != QCoreApplication::applicationPid() &&
            readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(needle))
            found << pid;
    }
    return found;
}

} // namespace

// Polls up to 1000 times with 10 ms sleeps, about 10 seconds in all. The state letter follows ") "
// after the last ')', because the process name in parentheses may itself contain ')'. For "42
// (rclone) T 1 ...", mid(close + 2, 1) is "T", which marks a stopped process.
StoppedEngine::StoppedEngine(const platform::ProcessIdentity& engine)
    : m_engine(engine) {
    ::kill(pid_t(engine.pid), SIGSTOP);
    for (int i = 0; i < 1000 && !m_stopped; ++i) {
        const QByteArray stat = readFile(QStringLiteral("/proc/%1/stat").arg(engine.pid));
        const qsizetype close = stat.lastIndexOf(')');
        m_stopped = close > 0 && stat.mid(close + 2, 1) == "T";
        if (!m_stopped)
            QThread::msleep(10);
    }
}

// Nothing is sent once the engine has exited.
StoppedEngine::~StoppedEngine() {
    if (platform::hasExited(m_engine))
        return;
    // SIGKILL ends a stopped process too; SIGCONT in case the kill is not allowed.
    ::kill(pid_t(m_engine.pid), SIGKILL);
    ::kill(pid_t(m_engine.pid), SIGCONT);
}

// Counts the threads of this process that are blocked in the kernel on a FUSE request, by reading
// each thread's wchan.
int threadsWaitingOnEngines() {
    int waiting = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The kernel function in which a request to a FUSE engine waits for its answer.
        if (readFile(tasks.filePath(task + QStringLiteral("/wchan"))) == "request_wait_answer")
            ++waiting;
    }
    return waiting;
}

// cleanPath makes "…/mnt/G/" match the entry "…/mnt/G".
bool isListedMount(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    for (const auto& entry : mounts()) {
        if (entry.mountPoint == clean)
            return true;
    }
    return false;
}

// Creates the roaming, mount-root and resources folders up front; the other folders are left to
// later calls.
DriveFixture::DriveFixture(const QString& root)
    : m_root(QDir::cleanPath(root)) {
    for (const QString& folder : {roamingDir(), mountRoot(), path("resources")})
        QDir().mkpath(folder);
}

DriveFixture::~DriveFixture() {
    cleanUp();
}

QString DriveFixture::path(const QString& relative) const {
    return QDir(m_root).filePath(relative);
}

QString DriveFixture::accountCacheDir(const QString& accountId) const {
    return vfs::rclone::engineCacheDir(settings(), accountId);
}

QString DriveFixture::backDir(const QString& accountId) const {
    const QString dir = path("back/" + accountId);
    QDir().mkpath(dir);
    return dir;
}

// The letter is upper-cased, so "g" and "G" both name <root>/mnt/G.
QString DriveFixture::mountPoint(const QString& letter) const {
    return QDir(mountRoot()).filePath(letter.toUpper());
}

// Starts from default MountSettings and overrides only the folders and readyTimeout.
vfs::rclone::MountSettings DriveFixture::settings() const {
    vfs::rclone::MountSettings settings;
    settings.mountRoot = mountRoot();
    settings.logDir = logDir();
    settings.cacheDir = cacheDir();
    settings.readyTimeout = kMountWaitLimit;
    return settings;
}

std::unique_ptr<vfs::rclone::RcloneManager> DriveFixture::manager(const vfs::rclone::MountSettings& settings,
                                                             const QByteArray& fakeEngine,
                                                             std::chrono::milliseconds runTimeLimit) {
    // Each call gets a numbered resources folder (resources/1, resources/2, …), so one manager's
    // fake engine script never replaces another's.
    m_resourceDir = path(QStringLiteral("resources/%1").arg(++m_managers));
    QDir().mkpath(m_resourceDir);
    if (!fakeEngine.isEmpty())
        writeScript(m_resourceDir + "/binaries/Halvora-Engine", fakeEngine);
    vfs::rclone::EngineLocations locations;
    locations.roamingDataDir = roamingDir();
    locations.resourceDir = m_resourceDir;
    locations.developmentEnginePath = QStringLiteral("/usr/bin/rclone");
    auto created = vfs::rclone::RcloneManager::create(locations, settings, runTimeLimit);
    // A creation failure is raised as std::runtime_error with the error text.
    if (!created)
        throw std::runtime_error(created.error().toStdString());
    return std::move(*created);
}

void DriveFixture::addRemote(vfs::rclone::RcloneManager& manager, const QString& accountId) const {
    // For account "gdrive-1" the section is "[gdrive-1]\ntype = alias\nremote =
    // <root>/back/gdrive-1\n", and backDir creates that folder.
    const QString section = "[" + accountId + "]\ntype = alias\nremote = " + backDir(accountId) + "\n";
    if (auto written = manager.writeRemoteSection(accountId, section); !written)
        throw std::runtime_error(written.error().toStdString());
}

void DriveFixture::cleanUp() const {
    // Kills in up to 100 rounds 20 ms apart, until no process names the root.
    for (int round = 0; round < 100; ++round) {
        const QList<qint64> left = processesMentioning(m_root);
        if (left.isEmpty())
            break;
        for (qint64 pid : left)
            ::kill(pid_t(pid), SIGKILL);
        QThread::msleep(20);
    }
    const auto all = mounts();
    // Mountinfo lists nested mounts after their parents, so going in reverse unmounts children
    // first. The trailing '/' keeps a sibling such as "<root>x" out of the match. The -z flag
    // detaches a mount lazily, even when it is busy.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->mountPoint.startsWith(m_root + u'/'))
            QProcess::execute(QStringLiteral("fusermount3"),
                              {QStringLiteral("-u"), QStringLiteral("-z"), it->mountPoint});
    }
}

} // namespace halvora::test
