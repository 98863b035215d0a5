/*
 * Overrides four dashboard timings in AppSettings from settings.json in the configuration folder,
 * and leaves every field unchanged when the file is missing, cannot be opened or does not hold a
 * JSON object.
 */
#include "DashboardTimings.h"

#include <cstdio>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace halvora::app {

void readDashboardTimings(commands::AppSettings& settings) {
    const QString path = settings.configDir + QStringLiteral("/settings.json");
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    // At most 1 MiB is read; a longer file is cut off, fails to parse and so changes nothing.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(1024 * 1024));
    if (!document.isObject())
        return;
    const QJsonObject values = document.object();
    const auto read = [&values, &path](const char* key, std::chrono::milliseconds& field) {
        const QJsonValue value = values.value(QLatin1String(key));
        if (value.isUndefined())
            return;
        // Accepted values run from 0 to 24 hours, that is 86,400,000 ms; a string, a boolean, a
        // negative number or anything larger is warned about and skipped.
        if (!value.isDouble() || value.toDouble() < 0 || value.toDouble() > 24.0 * 3600 * 1000) {
            std::fputs(qPrintable(QStringLiteral("%1: \"%2\" is not a number of milliseconds; the default is kept.\n")
                                      .arg(path, QLatin1String(key))),
                       stderr);
            return;
        }
        // A fraction is cut off: 1500.7 becomes 1500 ms.
        field = std::chrono::milliseconds(qint64(value.toDouble()));
    };
    read("dashboardLinger", settings.dashboardLinger);
    read("handOverWait", settings.handOverWait);
    read("dashboardAnswerWait", settings.dashboardAnswerWait);
    read("dashboardEndWait", settings.dashboardEndWait);
}

} // namespace halvora::app
