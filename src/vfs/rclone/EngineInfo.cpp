/*
 * Learns what the installed engine is by running it, caches the result per engine file, and checks
 * it against a provider's needs. EngineInfoCache::get runs "version" and then "help backends",
 * reading their output with engineVersionFrom and engineBackendsFrom, and keeps the result only
 * when both runs succeed. checkEngine compares that version with isVersionAtLeast and looks for
 * the provider's backend in the list.
 */
#include "vfs/rclone/EngineInfo.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace halvora::vfs::rclone {

// "rclone v1.60.1" gives "v1.60.1"; a first line with fewer than two words gives an empty text.
QString engineVersionFrom(const QByteArray& versionOutput) {
    const QString firstLine = QString::fromUtf8(versionOutput).section(QLatin1Char('\n'), 0, 0);
    return firstLine.split(QLatin1Char(' '), Qt::SkipEmptyParts).value(1);
}

// Blank and unindented lines before the list are skipped; the first indented line starts it, and
// the next blank or unindented line ends it. "  drive   Google Drive" gives "drive".
QStringList engineBackendsFrom(const QByteArray& backendsOutput) {
    // A heading, an empty line, one indented line per backend, then an empty line and other text.
    QStringList backends;
    bool inList = false;
    for (const QString& line : QString::fromUtf8(backendsOutput).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) {
            if (inList)
                break;
            continue;
        }
        if (!line.startsWith(QLatin1Char(' '))) {
            if (inList)
                break;
            continue;
        }
        inList = true;
        backends << line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    return backends;
}

// Patch and suffix are ignored: "v1.60.1-DEV" against 1.60 gives true, "1.59" false, and "dev"
// nothing.
std::optional<bool> isVersionAtLeast(const QString& version, int major, int minor) {
    static const QRegularExpression form(QStringLiteral(R"(^v?(\d+)\.(\d+))"));
    const QRegularExpressionMatch match = form.match(version);
    if (!match.hasMatch())
        return std::nullopt;
    const int foundMajor = match.captured(1).toInt();
    const int foundMinor = match.captured(2).toInt();
    return foundMajor > major || (foundMajor == major && foundMinor >= minor);
}

EngineInfoCache& EngineInfoCache::process() {
    // Built on the first call and shared by every later caller.
    static EngineInfoCache cache;
    return cache;
}

std::expected<EngineInfo, QString> EngineInfoCache::get(const QString& enginePath,
                                                        std::chrono::milliseconds runTimeLimit) {
    const QFileInfo file(enginePath);
    const Key key{file.absoluteFilePath(), file.size(), file.lastModified()};
    // The lock is held across both runs, so concurrent callers wait for one reading rather than
    // each running the engine.
    std::lock_guard guard(m_mutex);
    if (m_key == key)
        return m_info;

    const QString who = QStringLiteral("The engine");
    const auto version = platform::runHidden(enginePath, {QStringLiteral("version")}, std::nullopt, runTimeLimit, who);
    if (!version)
        return std::unexpected(QStringLiteral("Could not read the installed rclone's version: ") +
                               version.error().text);
    // The exit code is checked only after the output is read; either a failed run or an empty
    // version is an error.
    EngineInfo info{engineVersionFrom(version->standardOutput), {}};
    if (version->exitCode != 0 || info.version.isEmpty())
        return std::unexpected(QStringLiteral("Could not read the installed rclone's version: ") +
                               QString::fromUtf8(version->standardError).trimmed());
    const auto backends = platform::runHidden(enginePath, {QStringLiteral("help"), QStringLiteral("backends")},
                                              std::nullopt, runTimeLimit, who);
    if (!backends)
        return std::unexpected(QStringLiteral("Could not read the installed rclone's backends: ") +
                               backends.error().text);
    info.backends = engineBackendsFrom(backends->standardOutput);
    if (backends->exitCode != 0 || info.backends.isEmpty())
        return std::unexpected(QStringLiteral("Could not read the installed rclone's backends: ") +
                               QString::fromUtf8(backends->standardError).trimmed());
    // The key is stored only on success, so a failed reading is tried again on the next call.
    m_key = key;
    m_info = info;
    return info;
}

QString engineTooOldText(const QString& version) {
    return QStringLiteral("The installed rclone (%1) is too old: Halvora needs 1.60 or newer.").arg(version);
}

QString engineWithoutBackendText(const QString& version, const QString& label) {
    return QStringLiteral("The installed rclone (%1) has no %2 support. Install rclone from rclone.org, then "
                          "connect again.")
        .arg(version, label);
}

std::expected<void, QString> checkEngine(const QString& enginePath, const vfs::Provider* provider,
                                         EngineInfoCache& cache) {
    // Uses the default run time limit.
    const auto info = cache.get(enginePath);
    // An engine that cannot be read is not taken for one without the backend.
    if (!info)
        return {};
    // Compared with false so that a version that cannot be read (nothing) is not refused.
    if (isVersionAtLeast(info->version, 1, 60) == false)
        return std::unexpected(engineTooOldText(info->version));
    // Only a provider flagged as possibly missing from engine builds is checked; a null provider
    // skips this.
    if (provider && provider->engine.backendMayBeMissing && !info->backends.contains(provider->backend))
        return std::unexpected(engineWithoutBackendText(info->version, provider->label.toString()));
    return {};
}

} // namespace halvora::vfs::rclone
