#include "StartupSettings.h"

#include <cstdio>
#include <utility>

#include <QCoreApplication>
#include <QDir>

#include "ProviderEndpoints.h"
#include "commands/SettingsFile.h"
#include "platform/AppIdentity.h"
#include "platform/Paths.h"

namespace halvora::main {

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
    // The user's own values (and a test's short ones) go over the product's.
    if (!settings.configDir.isEmpty()) {
        for (const QString& warning :
             commands::applySettingsFile(QDir(settings.configDir).filePath(commands::kSettingsFileName), settings))
            std::fputs(qPrintable(warning + u'\n'), stderr);
    }
    return settings;
}

} // namespace halvora::main
