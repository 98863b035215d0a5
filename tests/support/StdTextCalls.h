#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "platform/StdText.h"

// Calls of the Qt-free text functions (UTF-8 standard types in and out) with Qt's types, so that a
// QtTest compares their results as it compares its own.
namespace halvora::test {

inline std::string toStd(const QString& text) {
    return text.toStdString();
}

inline std::string toStd(const QByteArray& bytes) {
    return bytes.toStdString();
}

inline std::vector<std::string> toStd(const QStringList& list) {
    return platform::toStdStrings(list);
}

/// Anything else (literals, numbers, the functions' own structs) is passed as it is.
template <typename T> const T& toStd(const T& value) {
    return value;
}

inline QString toQt(const std::string& text) {
    return QString::fromStdString(text);
}

inline QStringList toQt(const std::vector<std::string>& list) {
    return platform::toQStringList(list);
}

template <typename T> T toQt(T value) {
    return value;
}

/// function(arguments...) with QString, QByteArray and QStringList arguments given as UTF-8 standard
/// types, and a std::string or std::vector<std::string> result given back as QString or QStringList.
template <typename Function, typename... Arguments>
auto callWithQt(Function&& function, const Arguments&... arguments) {
    return toQt(std::invoke(std::forward<Function>(function), toStd(arguments)...));
}

} // namespace halvora::test
