/*
 * Builds a provider-prefixed account id whose number comes from the first 12 hex digits of a
 * random UUID.
 */
#include "AccountIds.h"

#include <QUuid>

namespace halvora::test {

QString freshAccountId(const QString& providerId) {
    return providerId + QLatin1Char('-') +
           QString::number(QUuid::createUuid().toRfc4122().toHex().left(12).toULongLong(nullptr, 16));
}

} // namespace halvora::test
