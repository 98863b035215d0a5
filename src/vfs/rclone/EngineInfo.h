#pragma once

#include <chrono>
#include <expected>
#include <mutex>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "platform/Process.h"
#include "vfs/Providers.h"

namespace halvora::vfs::rclone {

/// What the installed engine is and can do.
struct EngineInfo {
    /// The second word of the first line of "rclone version": "v1.60.1-DEV".
    QString version;
    /// The backends "rclone help backends" lists: "drive", "onedrive", ...
    QStringList backends;
};

/// The version in the output of "rclone version"; empty when the output has none.
QString engineVersionFrom(const QByteArray& versionOutput);

/// The backend names in the output of "rclone help backends".
QStringList engineBackendsFrom(const QByteArray& backendsOutput);

/// Whether a version ("v1.60.1-DEV") is at least major.minor; nothing when it cannot be read.
std::optional<bool> isVersionAtLeast(const QString& version, int major, int minor);

/// The engine's facts, read once per engine file: the cache is keyed on the file's path, size and
/// modification time, since users replace the engine in place. Safe from any thread; needs no lock of
/// the engine driver.
class EngineInfoCache {
public:
    /// The one cache of the process.
    static EngineInfoCache& process();

    /// From the cache, or read from the engine (two runs, each ended at runTimeLimit).
    /// @return the facts, or the text saying why the engine could not be read (not kept).
    std::expected<EngineInfo, QString> get(const QString& enginePath,
                                           std::chrono::milliseconds runTimeLimit = platform::kDefaultRunTimeLimit);

private:
    struct Key {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const Key&) const = default;
    };
    std::mutex m_mutex;
    std::optional<Key> m_key;
    EngineInfo m_info;
};

/// The text that refuses an engine older than 1.60.
QString engineTooOldText(const QString& version);
/// The text that refuses a provider (by its label, "Mega") with an engine built without its backend.
QString engineWithoutBackendText(const QString& version, const QString& label);

/// Whether the installed engine may be used: refused when it is older than 1.60, or, for a provider
/// whose backend engine builds may leave out, when it has none. provider may be null where no
/// account's provider is concerned. An engine that cannot be read is not refused here: its runs fail
/// with their own texts.
/// @return nothing, or the refusal.
std::expected<void, QString> checkEngine(const QString& enginePath, const vfs::Provider* provider,
                                         EngineInfoCache& cache = EngineInfoCache::process());

} // namespace halvora::vfs::rclone
