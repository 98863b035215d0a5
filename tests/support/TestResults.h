#pragma once

#include <expected>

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

} // namespace halvora::test
