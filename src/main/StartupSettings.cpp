#include "StartupSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <utility>

#include "ProviderEndpoints.h"
#include "platform/AppIdentity.h"
#include "platform/Paths.h"

namespace halvora::app {

commands::AppSettings startupSettings() {
    commands::AppSettings settings;
    settings.engine.resourceDir = platform::resourceDirFor(QCoreApplication::applicationDirPath());
    settings.engine.roamingDataDir = platform::roamingDataDir().value_or(QString());
    if (!settings.engine.roamingDataDir.isEmpty())
        settings.configDir = settings.engine.roamingDataDir + u'/' + platform::applicationId;
    settings.engine.developmentEnginePath = platform::developmentEnginePath();
    settings.mount.mountRoot = platform::defaultMountRoot();
    settings.unsentDir = platform::defaultUnsentDir();
    settings.cacheDir = platform::applicationCacheDir();
    settings.mount.logDir = QDir(settings.cacheDir).filePath(QStringLiteral("logs"));
    settings.mount.cacheDir = QDir(settings.cacheDir).filePath(QStringLiteral("engine-cache"));
    auto [catalogue, graph] = providerEndpoints();
    settings.catalogue = std::move(catalogue);
    settings.graph = std::move(graph);
    return settings;
}

} // namespace halvora::app
