/*
 * Builds the product's command table from the rows each command area supplies, and offers two row
 * helpers: a body that only refuses, and one that turns a drive action into a full row. A drive
 * row reads the checked account id, the optional letter and the optional custom name, lets driveOf
 * settle the drive, and only then passes the checked values and the driver to the action.
 */
#include "commands/CommandTable.h"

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
    // The sentence is captured by value, so each call fails with that text once its arguments have
    // been decoded, as a failure of no particular kind.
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
                // A failure from driveOf is returned unchanged and the action never runs. The
                // driver is dereferenced without a check, so the row's use must not be
                // DriverUse::None, because the driver is null only for those commands.
                if (!drive)
                    return std::unexpected(drive.error());
                return commandResult(action(context, *driver, accountId, drive->letter, drive->customName));
            }};
}

CommandTable makeCommandTable() {
    // The rows of all the areas are joined in this order into one table that is looked up by exact
    // name.
    return CommandTable{signInCommands(), driveCommands(),  accountCommands(), engineCommands(),
                        appCommands(),    healthCommands(), recordCommands(),  statusCommands(),
                        transferCommands()};
}

} // namespace halvora::commands
