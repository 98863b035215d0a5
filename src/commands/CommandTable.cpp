#include "commands/CommandTable.h"

#include <algorithm>

#include "commands/AccountCommands.h"
#include "commands/AppCommands.h"
#include "commands/DriveCommands.h"
#include "commands/DriveRecord.h"
#include "commands/EngineCommands.h"
#include "commands/HealthCommands.h"
#include "commands/RecordCommands.h"
#include "commands/SignInCommands.h"
#include "commands/StatusCommands.h"
#include "commands/TransferCommands.h"

namespace halvora::commands {

CommandHandler notAvailable(const QString& sentence) {
    return [sentence](const CommandContext&, const CommandArguments&, DriverAccess*) -> CommandResult {
        return std::unexpected(sentence);
    };
}

CommandRow driveRow(const QString& name, DriverUse use, DriveAction action) {
    using enum ArgumentType;
    const QString provider = QStringLiteral("provider");
    const QString letter = QStringLiteral("letter");
    const QString customName = QStringLiteral("customName");
    return {name,
            {{provider, AccountId}, {letter, OptionalLetter}, {customName, OptionalText}},
            use,
            [=, action = std::move(action)](const CommandContext& context, const CommandArguments& arguments,
                                            DriverAccess* driver) -> CommandResult {
                const vfs::AccountId accountId = arguments.accountId(provider);
                const auto drive = driveOf(*context.settings, accountId.text, arguments.letter(letter),
                                           arguments.optionalText(customName));
                if (!drive)
                    return std::unexpected(drive.error());
                return commandResult(action(context, *driver, accountId, drive->letter, drive->customName));
            }};
}

CommandTable::CommandTable(std::vector<CommandRow> rows)
    : m_rows(std::move(rows)) {
    // Two rows of one name would leave the second one unreachable.
    for (auto row = m_rows.begin(); row != m_rows.end(); ++row)
        Q_ASSERT_X(std::ranges::find(m_rows.begin(), row, row->name, &CommandRow::name) == row, "CommandTable",
                   "a command name appears twice");
}

CommandTable::CommandTable(std::initializer_list<std::vector<CommandRow>> areas)
    : CommandTable([&] {
        std::vector<CommandRow> rows;
        for (const std::vector<CommandRow>& area : areas)
            rows.insert(rows.end(), area.begin(), area.end());
        return rows;
    }()) {}

const CommandRow* CommandTable::find(const QString& name) const {
    const auto found = std::ranges::find(m_rows, name, &CommandRow::name);
    return found == m_rows.end() ? nullptr : &*found;
}

CommandTable makeCommandTable() {
    return CommandTable{signInCommands(), driveCommands(),  accountCommands(), engineCommands(),
                        appCommands(),    healthCommands(), recordCommands(),  statusCommands(),
                        transferCommands()};
}

} // namespace halvora::commands
