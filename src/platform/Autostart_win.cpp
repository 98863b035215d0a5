/*
 * Maps the start-at-login calls onto a Run value through the win32 layer, converting the entry
 * into a RunEntry and each error text into a QString.
 */
#include "platform/Autostart.h"

#include "platform/StdText.h"
#include "platform/win32/RunValue.h"

namespace halvora::platform {

namespace {

win32::RunEntry runEntry(const AutostartEntry& entry) {
    // The Run value takes the entry's name, the executable as a wide path and the arguments as
    // standard strings.
    return {entry.name.toStdString(), std::filesystem::path(entry.executable.toStdWString()),
            toStdStrings(entry.arguments)};
}

} // namespace

QString autostartEntryName(const QString&, const QString& displayName) {
    // The application id is unused: the Run value is named by the display name.
    return displayName;
}

std::expected<void, QString> enableAutostart(const AutostartEntry& entry) {
    if (auto done = win32::enableRunValue(runEntry(entry)); !done)
        return std::unexpected(QString::fromStdString(done.error()));
    return {};
}

std::expected<void, QString> disableAutostart(const AutostartEntry& entry) {
    if (auto done = win32::disableRunValue(runEntry(entry)); !done)
        return std::unexpected(QString::fromStdString(done.error()));
    return {};
}

std::expected<bool, QString> isAutostartEnabled(const AutostartEntry& entry) {
    const auto enabled = win32::isRunValueEnabled(runEntry(entry));
    if (!enabled)
        return std::unexpected(QString::fromStdString(enabled.error()));
    return *enabled;
}

} // namespace halvora::platform
