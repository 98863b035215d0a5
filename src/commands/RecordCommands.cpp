/*
 * Builds the command rows that read and write the account lists of the configuration folder. Each
 * row hands its work to the AccountRecords store from accountRecordsOf, and none of them uses the
 * driver. get_accounts reports a list's state and, only when the list is readable, its records.
 * The writing rows answer JSON null on success, or the store's failure text.
 */
#include "commands/RecordCommands.h"

#include <QJsonObject>

#include "commands/DriveRecord.h"

namespace halvora::commands {

namespace {

// Absent falls out of the switch to the shared return, so any value not named in a case also reads
// as absent.
QString stateName(AccountList::State state) {
    switch (state) {
    case AccountList::State::Readable:
        return QStringLiteral("readable");
    case AccountList::State::Unreadable:
        return QStringLiteral("unreadable");
    case AccountList::State::Absent:
        break;
    }
    return QStringLiteral("absent");
}

// Turns a store write into a command answer: JSON null on success, the store's failure text
// otherwise.
CommandResult done(const std::expected<void, QString>& result) {
    if (!result)
        return std::unexpected(result.error());
    return QJsonValue(QJsonValue::Null);
}

} // namespace

std::vector<CommandRow> recordCommands() {
    using enum ArgumentType;
    const QString kind = QStringLiteral("kind");
    const QString records = QStringLiteral("records");
    const QString raw = QStringLiteral("raw");
    std::vector<CommandRow> rows;

    rows.push_back(
        {QStringLiteral("get_accounts"),
         {{kind, Text}},
         DriverUse::None,
         [=](const CommandContext& context, const CommandArguments& arguments, DriverAccess*) -> CommandResult {
             const auto list = accountRecordsOf(*context.settings).read(arguments.text(kind));
             if (!list)
                 return std::unexpected(list.error());
             QJsonObject answer{{QStringLiteral("state"), stateName(list->state)}};
             // Unreadable and absent lists answer with their state only, and the records key is
             // left out.
             if (list->state == AccountList::State::Readable)
                 answer.insert(records, list->records);
             return QJsonValue(answer);
         }});

    rows.push_back(
        {QStringLiteral("save_accounts"),
         {{kind, Text}, {records, Json}, {raw, Json}},
         DriverUse::None,
         [=](const CommandContext& context, const CommandArguments& arguments, DriverAccess*) -> CommandResult {
             const AccountRecords store = accountRecordsOf(*context.settings);
             const QJsonValue list = arguments.json(records);
             const QJsonValue text = arguments.json(raw);
             // Exactly one form is taken: records must come with raw null, or raw with records
             // null. Both given, or neither, ends in the error below.
             if (list.isArray() && text.isNull())
                 return done(store.save(arguments.text(kind), list.toArray()));
             // A raw list is handed to saveRaw as the UTF-8 bytes of the string.
             if (text.isString() && list.isNull())
                 return done(store.saveRaw(arguments.text(kind), text.toString().toUtf8()));
             return std::unexpected(QStringLiteral("save_accounts takes either records (a list of accounts) or raw (a "
                                                   "text), not both and not neither."));
         }});

    rows.push_back(
        {QStringLiteral("start_new_list"),
         {{kind, Text}},
         DriverUse::None,
         [=](const CommandContext& context, const CommandArguments& arguments, DriverAccess*) -> CommandResult {
             // start_new_list and finish_hand_over act on the store alone and answer null unless
             // it reports a failure.
             return done(accountRecordsOf(*context.settings).startNewList(arguments.text(kind)));
         }});

    rows.push_back({QStringLiteral("finish_hand_over"),
                    {},
                    DriverUse::None,
                    [](const CommandContext& context, const CommandArguments&, DriverAccess*) -> CommandResult {
                        return done(accountRecordsOf(*context.settings).markHandedOver());
                    }});
    return rows;
}

} // namespace halvora::commands
