#pragma once

#include <string>
#include <vector>

#include <QString>
#include <QStringList>

// Conversions between Qt's text types and the UTF-8 standard types that the Qt-free code speaks.
namespace halvora::platform {

inline std::vector<std::string> toStdStrings(const QStringList& list) {
    std::vector<std::string> out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const QString& item : list)
        out.push_back(item.toStdString());
    return out;
}

inline QStringList toQStringList(const std::vector<std::string>& list) {
    QStringList out;
    out.reserve(static_cast<qsizetype>(list.size()));
    for (const std::string& item : list)
        out.append(QString::fromStdString(item));
    return out;
}

} // namespace halvora::platform
