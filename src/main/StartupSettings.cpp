#include "StartupSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <utility>

#include "ProviderEndpoints.h"
#include "platform/Paths.h"

namespace halvora::app {

commands::AppSettings startupSettings() {
    commands::AppSettings settings;
    settings.resourceDir = platform::resourceDirFor(QCoreApplication::applicationDirPath());
    if (const QString current = QDir::currentPath(); !current.isEmpty())
        settings.currentDir = current;
    settings.roamingDataDir = platform::roamingDataDir().value_or(QString());
    settings.developmentEnginePath = platform::developmentEnginePath();
    settings.mountRoot = platform::defaultMountRoot();
    settings.unsentDir = platform::defaultUnsentDir();
    settings.cacheDir = platform::applicationCacheDir();
    settings.logDir = QDir(settings.cacheDir).filePath(QStringLiteral("logs"));
    settings.engineCacheDir = QDir(settings.cacheDir).filePath(QStringLiteral("engine-cache"));
    auto [catalogue, graph] = providerEndpoints();
    settings.catalogue = std::move(catalogue);
    settings.graph = std::move(graph);
    return settings;
}

} // namespace halvora::app
