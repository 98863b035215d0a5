#pragma once

#include <chrono>

#include <QString>
#include <QUrl>

namespace halvora::auth::oauth2 {

/// Where Microsoft Graph is reached and how long the drive lookup may take. The lookup runs while
/// the engine driver's lock is held, so a stalled network must not hold it for long.
struct GraphSettings {
    /// Scheme, host and, where it is not the scheme's, port.
    QUrl baseUrl{QStringLiteral("https://graph.microsoft.com")};
    std::chrono::milliseconds timeout{30000};
};

} // namespace halvora::auth::oauth2
