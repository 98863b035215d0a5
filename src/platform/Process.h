#pragma once

#include <expected>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace halvora::platform {

/// What a finished child process left: its exit code (never judged here) and both output streams.
struct ProcessOutput {
    quint32 exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};

/// Runs a program with its arguments as separate items and no window, waits for it to exit and
/// reads both output streams to their end together. Standard input is empty unless input is
/// given, in which case it is written to the child and then closed.
/// A bare program name is looked up on the search path.
/// @return the output, or the system error text when the program cannot be started.
std::expected<ProcessOutput, QString> runHidden(const QString& program, const QStringList& arguments,
                                                const std::optional<QByteArray>& input = std::nullopt);

} // namespace halvora::platform
