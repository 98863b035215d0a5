/*
 * Gives the win32 layer a CommandRunner that runs programs through runHidden. It is given the
 * program name as its label and no extra option.
 */
#include "platform/HiddenRunner.h"

#include "platform/Process.h"
#include "platform/StdText.h"

namespace halvora::platform {

win32::CommandRunner hiddenRunner() {
    return [](const std::string& program, const std::vector<std::string>& arguments,
              std::chrono::milliseconds timeLimit) -> std::expected<win32::CommandOutcome, std::string> {
        const QString name = QString::fromStdString(program);
        auto output = runHidden(name, toQStringList(arguments), std::nullopt, timeLimit, name);
        if (!output)
            return std::unexpected(output.error().text.toStdString());
        // Standard output comes first, then standard error, joined into the one output text.
        return win32::CommandOutcome{output->exitCode, (output->standardOutput + output->standardError).toStdString()};
    };
}

} // namespace halvora::platform
