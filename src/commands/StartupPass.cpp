#include "commands/StartupPass.h"

#include <cstdio>
#include <memory>
#include <system_error>
#include <thread>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "commands/AccountRecords.h"
#include "commands/DriveCommands.h"
#include "platform/Files.h"
#include "vfs/AccountId.h"
#include "vfs/Providers.h"
#include "vfs/rclone/DriverLock.h"

namespace halvora::commands {

namespace {

using Log = std::function<void(const QString&)>;

Log logOf(const StartupWork& work) {
    if (work.log)
        return work.log;
    return [](const QString& line) {
        std::fputs(qPrintable(line + u'\n'), stderr);
        std::fflush(stderr);
    };
}

// A record the pass can act on, as the page keeps them: an account id and one letter A-Z.
bool isUsableRecord(const QJsonValue& value) {
    if (!value.isObject())
        return false;
    const QJsonObject record = value.toObject();
    const QString letter = record.value(QStringLiteral("letter")).toString();
    return vfs::isAccountId(record.value(QStringLiteral("id")).toString()) && letter.size() == 1 &&
           letter.front() >= u'A' && letter.front() <= u'Z';
}

// The saved name, as the cards mount with it: a text that is not empty, else none.
std::optional<QString> customNameOf(const QJsonObject& record) {
    const QJsonValue name = record.value(QStringLiteral("customName"));
    if (!name.isString() || name.toString().isEmpty())
        return std::nullopt;
    return name.toString();
}

void bringBack(const CommandContext& context, const StartupWork& work, const Log& log, const QString& listName,
               const QJsonValue& value) {
    if (!isUsableRecord(value)) {
        log(QStringLiteral("Start-up: a record of the %1 list has no account id and drive letter; it is skipped.")
                .arg(listName));
        return;
    }
    const QJsonObject record = value.toObject();
    // A usable record's id and letter are sure to parse.
    const vfs::AccountId id = vfs::AccountId::split(record.value(QStringLiteral("id")).toString());
    const QString& accountId = id.text;
    const vfs::DriveLetter driveLetter = *vfs::DriveLetter::parse(record.value(QStringLiteral("letter")).toString());
    const QString letter = driveLetter.text();
    const std::optional<QString> name = customNameOf(record);

    // As a card that cannot tell: an account whose sign-in cannot be looked at is not mounted.
    const auto signedIn = work.checkAuth(context, accountId);
    if (!signedIn) {
        log(QStringLiteral("Start-up: could not tell whether %1 is signed in (%2); its drive is not mounted.")
                .arg(accountId, signedIn.error()));
        return;
    }
    if (!*signedIn)
        return;
    const bool there = checkMount(context, driveLetter, accountId);
    if (auto mountable = checkMountable(context, id); !mountable) {
        log(QStringLiteral("Start-up: %1 could not be mounted on %2: %3")
                .arg(accountId, letter, mountable.error().text));
        return;
    }

    // The user's unmount or logout holds the driver too: it came either before this look, which then
    // sees it, or after the mount, which it then undoes. Either way the drive stays down.
    const DriverLock::Guard guard = context.driver->lock();
    if (guard->isDownByUser(accountId)) {
        log(QStringLiteral("Start-up: %1 was taken down meanwhile; it stays down.").arg(accountId));
        return;
    }
    // A drive that is there already (left by an earlier run) is not started again: the mount finds
    // its engine and hands it to the watchdog, under this record's letter and name.
    log(there ? QStringLiteral("Start-up: %1 is still mounted on %2: from before; its engine is watched from now on.")
                    .arg(accountId, letter)
              : QStringLiteral("Start-up: mounting %1 on %2:").arg(accountId, letter));
    if (const auto mounted = mountHeld(context, *guard, id, driveLetter, name); !mounted)
        log(QStringLiteral("Start-up: %1 could not be mounted on %2: %3").arg(accountId, letter, mounted.error().text));
}

} // namespace

void runAutoMountPass(const CommandContext& context, const StartupWork& work) {
    const Log log = logOf(work);
    if (!context.driver || !work.readList)
        return;
    for (const vfs::Provider& provider : vfs::providers()) {
        const QString providerId = provider.id.toString();
        const QString listName = provider.label.toString();
        const auto list = work.readList(providerId);
        if (!list) {
            log(QStringLiteral("Start-up: the list of %1 accounts could not be read (%2); its drives are not mounted, "
                               "and the list is left as it is.")
                    .arg(listName, list.error()));
            continue;
        }
        if (list->state == AccountList::State::Unreadable) {
            log(QStringLiteral("Start-up: the saved list of %1 accounts is not a list of accounts with an id and a "
                               "drive letter each; its drives are not mounted, and the list is left as it is. Open "
                               "Halvora to start a new list.")
                    .arg(listName));
            continue;
        }
        if (list->state == AccountList::State::Absent)
            continue;
        for (const QJsonValue& record : list->records)
            bringBack(context, work, log, listName, record);
    }
}

void startStartupWork(CommandContext context, StartupWork work, std::function<void()> done) {
    struct Run {
        CommandContext context;
        StartupWork work;
        std::function<void()> done;
    };
    auto run = std::make_shared<Run>(Run{std::move(context), std::move(work), std::move(done)});
    try {
        // The mounts wait on engines and on the driver, which commands hold for long: never on the
        // event loop.
        std::thread([run] {
            if (run->work.autostart) {
                if (const auto enabled = platform::enableAutostart(*run->work.autostart); !enabled)
                    logOf(run->work)(
                        QStringLiteral("Start-up: start at login could not be set up: %1").arg(enabled.error()));
            }
            runAutoMountPass(run->context, run->work);
            if (run->done)
                run->done();
        }).detach();
    } catch (const std::system_error& error) {
        logOf(run->work)(QStringLiteral("Start-up: the work at start could not be started (%1): drives are not "
                                        "mounted now. Mount them from their cards, or start Halvora again.")
                             .arg(QString::fromLocal8Bit(error.what())));
        if (run->done)
            run->done();
    }
}

AccountListReader accountListFiles(const QString& accountsDir) {
    return [records = AccountRecords(accountsDir)](const QString& provider) { return records.read(provider); };
}

} // namespace halvora::commands
