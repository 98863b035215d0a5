#pragma once

#include <expected>
#include <type_traits>

#include <QByteArray>
#include <QString>

namespace halvora::test {

/// The failure text of a result for a QVERIFY2 message, empty for a success. QVERIFY2 builds its
/// message even when the check passes, so result.error() cannot be used there directly.
template <typename T> const char* failureOf(const std::expected<T, QString>& result) {
    thread_local QByteArray text;
    text = result ? QByteArray() : result.error().toLocal8Bit();
    return text.constData();
}

/// The same for a result whose error is a value with a text (a kind and the text).
template <typename T, typename Error>
requires requires(const Error& error) {
    error.text;
}
const char* failureOf(const std::expected<T, Error>& result) {
    thread_local QByteArray text;
    if (result)
        text = QByteArray();
    else if constexpr (std::is_same_v<decltype(result.error().text), QString>)
        text = result.error().text.toLocal8Bit();
    else
        text = QByteArray::fromStdString(result.error().text);
    return text.constData();
}

} // namespace halvora::test
