#pragma once

#include <chrono>

#include <QLatin1StringView>
#include <QString>
#include <QStringList>

#include "WaitLimits.h"

namespace halvora::test {

/// The engine the tests run for real: the distribution's rclone.
inline constexpr QLatin1StringView kRealEngine{"/usr/bin/rclone"};

/// What a run of the real engine left.
struct EngineRun {
    /// -1 when the engine did not start, crashed or was ended at the limit.
    int exitCode = -1;
    QString standardError;
    QString standardOutput;

    /// Both outputs, the standard output first.
    QString output() const;
};

/// Runs the real engine with the arguments, at most limit; an engine that outlives it is ended,
/// with a warning that names the command.
EngineRun runEngine(const QStringList& arguments, std::chrono::milliseconds limit = kProgramRunLimit);

} // namespace halvora::test
