/*
 * Builds the text a run reports when its child outlives the time limit.
 */
#include "platform/Process.h"

namespace halvora::platform {

QString noAnswerText(const QString& who, std::chrono::milliseconds timeLimit) {
    const qint64 ms = timeLimit.count();
    // 60000 ms gives "60"; 1500 ms gives "1.5".
    const QString seconds = ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(double(ms) / 1000.0, 'g', 6);
    return QStringLiteral("%1 did not answer within %2 %3")
        .arg(who, seconds, ms == 1000 ? QStringLiteral("second") : QStringLiteral("seconds"));
}

} // namespace halvora::platform
