/*
 * Reads an account's connection marker for checks and prints it for QtTest.
 */
#include "MarkerValue.h"

#include <QTest>

namespace halvora::test {

std::optional<QString> markerValue(const QString& accountId, const auth::oauth2::SecureStoreSettings& store) {
    const auto marker = auth::oauth2::ConnectionMarker::open(accountId, store);
    // An open failure is returned as text rather than nothing, so a check expecting no entry
    // fails.
    if (!marker)
        return QStringLiteral("(cannot open: %1)").arg(marker.error());
    return marker->valueWhenOpened();
}

} // namespace halvora::test

char* toString(const std::optional<QString>& value) {
    return value ? QTest::toString(*value) : qstrdup("(no entry)");
}
