/*
 * Reads and writes each provider's account list, a JSON array kept as <provider>.json in the
 * accounts folder, together with the sign-in identity of each account. Every write first takes
 * WriteLock (a process-wide mutex, then a QLockFile in the folder) and replaces its file through
 * writeAtomically. A list that cannot be parsed is never overwritten: startNewList sets it aside
 * and saveRaw keeps bytes beside it. An identity is stored in its account's record under
 * "identity". When there is no readable record for it, the identity waits in identities.json, and
 * save moves it into the record once the record appears.
 */
#include "commands/AccountRecords.h"

#include <mutex>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLockFile>
#include <QSaveFile>

#include "platform/Files.h"
#include "vfs/AccountId.h"
#include "vfs/Providers.h"

namespace halvora::commands {

namespace {

using namespace std::chrono_literals;

// Held by every writer of this process: QLockFile does not keep two threads of one process apart.
std::mutex writeMutex;

// How long a writer waits for another process's write. A write takes milliseconds; a lock left by a
// process that died is taken over by QLockFile.
constexpr auto kLockWait = 10s;
// A writer holds the lock for one read and one write of a small file. A lock file older than this is
// taken over: one left empty by a writer killed as it made it names no process, so only its age
// tells that it is stale, and it must not keep the lists from being written for long.
constexpr auto kStaleLock = 3s;

// Only the existence of this file counts; markHandedOver writes it empty and isHandedOver checks
// for it.
const QString kHandedOver = QStringLiteral(".handed-over");
// Holds the identities that wait for their record, as an object keyed by account id.
const QString kWaitingIdentities = QStringLiteral("identities.json");
// The key under which a record keeps its identity.
const QString kIdentity = QStringLiteral("identity");

// An identity is stored as {"id": ..., "name": ...}.
QJsonObject identityObject(const vfs::rclone::AccountIdentity& identity) {
    return {{QStringLiteral("id"), identity.id}, {QStringLiteral("name"), identity.name}};
}

// A value with no non-empty "id" gives no identity; that covers a value that is not an object. A
// missing name becomes empty text.
std::optional<vfs::rclone::AccountIdentity> identityFrom(const QJsonValue& value) {
    const QString id = value.toObject().value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return std::nullopt;
    return vfs::rclone::AccountIdentity{id, value.toObject().value(QStringLiteral("name")).toString()};
}

// An unknown provider is shown by its own id.
QString providerLabel(const QString& provider) {
    const vfs::Provider* row = vfs::findProvider(provider);
    return row ? row->label.toString() : provider;
}

std::expected<void, QString> checkProvider(const QString& provider) {
    if (vfs::findProvider(provider))
        return {};
    QStringList known;
    for (const vfs::Provider& row : vfs::providers())
        known << row.id.toString();
    // The provider is written as a one-item JSON array and the brackets are cut off. What remains
    // is a JSON string with its quotes and escapes, so odd characters show for what they are.
    const QByteArray quoted = QJsonDocument(QJsonArray{provider}).toJson(QJsonDocument::Compact);
    return std::unexpected(QStringLiteral("Unknown kind of account list: %1. Use one of %2.")
                               .arg(QString::fromUtf8(quoted.mid(1, quoted.size() - 2)), known.join(u", ")));
}

// Exactly one character from A to Z: "a", "AB" and non-string values are refused.
bool isDriveLetter(const QJsonValue& value) {
    const QString letter = value.toString();
    return value.isString() && letter.size() == 1 && letter[0] >= u'A' && letter[0] <= u'Z';
}

// The lock of the accounts folder: this process's writers, then every process's.
class WriteLock {
public:
    // The mutex is taken here, before take() is called, and it is held for the object's lifetime.
    // With an empty folder the lock file has no path.
    explicit WriteLock(const QString& dir)
        : m_guard(writeMutex)
        , m_dir(dir)
        , m_file(dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral(".lock"))) {
        // A lock file older than kStaleLock may be taken over by tryLock.
        m_file.setStaleLockTime(std::chrono::duration_cast<std::chrono::milliseconds>(kStaleLock));
    }

    std::expected<void, QString> take() {
        const QString& dir = m_dir;
        // Checked before anything else, because the lock file lives in the folder.
        if (dir.isEmpty())
            return std::unexpected(QStringLiteral("Halvora has no configuration folder to keep the account lists in. "
                                                  "Set HOME (or XDG_CONFIG_HOME) and start Halvora again."));
        // The folder must exist before a lock file can be made in it.
        if (auto made = platform::makePrivateDirectory(dir); !made)
            return std::unexpected(QStringLiteral("Could not create the folder of the account lists %1: %2")
                                       .arg(QDir::toNativeSeparators(dir), made.error()));
        // Waits up to kLockWait for another process's lock; a timeout changes nothing on disk.
        if (m_file.tryLock(std::chrono::duration_cast<std::chrono::milliseconds>(kLockWait)))
            return {};
        return std::unexpected(QStringLiteral("The account lists in %1 are being written by another program; nothing "
                                              "was changed. Close other copies of Halvora and try again.")
                                   .arg(QDir::toNativeSeparators(dir)));
    }

private:
    // Declared first, so the mutex is taken before the lock file is set up and released after the
    // file lock is dropped.
    std::lock_guard<std::mutex> m_guard;
    QString m_dir;
    QLockFile m_file;
};

// Lists are written indented.
QByteArray listText(const QJsonArray& records) {
    return QJsonDocument(records).toJson(QJsonDocument::Indented);
}

} // namespace

// beforeReplace, when given, is called with a file's path after the new content is written and
// before it replaces the old file.
AccountRecords::AccountRecords(QString accountsDir, std::function<void(const QString& path)> beforeReplace)
    : m_dir(std::move(accountsDir))
    , m_beforeReplace(std::move(beforeReplace)) {}

// QSaveFile writes to a temporary file and only commit() puts it in place of the file at `path`. A
// return before the commit leaves the old file untouched.
std::expected<void, QString> AccountRecords::writeAtomically(const QString& path, const QByteArray& content) const {
    QSaveFile file(path);
    // Unbuffered: a buffered write cut short by a full disk would count as written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::unexpected(
            QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // The new file is readable and writable by its owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write counts as a failure.
    if (file.write(content) != content.size())
        return std::unexpected(
            QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    // The hook runs between the write and the commit, while the old file is still in place.
    if (m_beforeReplace)
        m_beforeReplace(path);
    // The commit syncs the new file to disk before it renames it over the old one.
    if (!file.commit())
        return std::unexpected(
            QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return {};
}

// The provider is used as the file name: "<dir>/<provider>.json".
QString AccountRecords::listPath(const QString& provider) const {
    return QDir(m_dir).filePath(provider + QStringLiteral(".json"));
}

namespace {

// The name of the n-th copy of a provider's unreadable list: n = 1 is "<provider>.unreadable.json".
QString copyPath(const QString& dir, const QString& provider, int n) {
    // For example, n = 3 gives "<provider>.unreadable_3.json".
    const QString name = n == 1 ? provider + QStringLiteral(".unreadable.json")
                                : QStringLiteral("%1.unreadable_%2.json").arg(provider).arg(n);
    return QDir(dir).filePath(name);
}

} // namespace

// Records are checked in order and only the first refusal is returned; records are numbered from 1
// in its text. A record needs to be an object with a valid "id" and "letter". A missing customName
// is allowed, but null or any other non-text value is refused. Other keys pass.
std::optional<QString> AccountRecords::refusalOf(const QString& provider, const QJsonArray& records) {
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QString which = QStringLiteral("The list of %1 accounts was not saved: its record %2")
                                  .arg(providerLabel(provider))
                                  .arg(i + 1);
        if (!records[i].isObject())
            return which + QStringLiteral(" is not an object with an account id and a drive letter.");
        const QJsonObject record = records[i].toObject();
        const QJsonValue id = record.value(QStringLiteral("id"));
        if (!id.isString() || !vfs::isAccountId(id.toString()))
            return which + QStringLiteral(" has no usable account id (%1).")
                               .arg(id.isString() ? vfs::invalidAccountIdText(id.toString())
                                                  : QStringLiteral("Invalid account id: none"));
        if (!isDriveLetter(record.value(QStringLiteral("letter"))))
            return which + QStringLiteral(" (%1) has no drive letter from A to Z.").arg(id.toString());
        const QJsonValue name = record.value(QStringLiteral("customName"));
        if (!name.isUndefined() && !name.isString())
            return which + QStringLiteral(" (%1) has a custom name that is not a text.").arg(id.toString());
    }
    return std::nullopt;
}

// Returns the refusal text, or nullopt when the list passes. `records` is filled only when the
// whole list passes, and it may be null for a caller that only checks.
std::optional<QString> AccountRecords::parse(const QString& provider, const QByteArray& content, QJsonArray* records) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return QStringLiteral("The list of %1 accounts is not a JSON list.").arg(providerLabel(provider));
    if (auto refusal = refusalOf(provider, document.array()))
        return refusal;
    if (records)
        *records = document.array();
    return std::nullopt;
}

// An unknown provider is an error. No folder or no file gives Absent. A file that fails to parse
// gives Unreadable with no records.
std::expected<AccountList, QString> AccountRecords::read(const QString& provider) const {
    if (auto known = checkProvider(provider); !known)
        return std::unexpected(known.error());
    // Without a folder there is no list to read, and that is not an error.
    if (m_dir.isEmpty())
        return AccountList{};
    const auto content = platform::readFileIfExists(listPath(provider));
    if (!content)
        return std::unexpected(
            QStringLiteral("Could not read the list of %1 accounts %2: %3")
                .arg(providerLabel(provider), QDir::toNativeSeparators(listPath(provider)), content.error()));
    AccountList list;
    // An empty optional here means the file does not exist.
    if (!*content)
        return list;
    list.state =
        parse(provider, **content, &list.records) ? AccountList::State::Unreadable : AccountList::State::Readable;
    return list;
}

std::expected<void, QString> AccountRecords::save(const QString& provider, const QJsonArray& records) const {
    if (auto known = checkProvider(provider); !known)
        return std::unexpected(known.error());
    if (auto refusal = refusalOf(provider, records))
        return std::unexpected(*refusal);
    // The records are checked before the lock is taken, so a refused list never waits for another
    // writer.
    WriteLock lock(m_dir);
    if (auto taken = lock.take(); !taken)
        return taken;
    // Read under the lock: a list that became unreadable meanwhile is still never overwritten.
    const auto current = read(provider);
    if (!current)
        return std::unexpected(current.error());
    if (current->state == AccountList::State::Unreadable)
        return std::unexpected(QStringLiteral("The saved list of %1 accounts could not be read, so it was left as it "
                                              "is. Start a new list to add your accounts again.")
                                   .arg(providerLabel(provider)));
    // Who signed in is the records' own: a record keeps the identity stored in it, or takes the one
    // that waited for it, whatever the list given says.
    QHash<QString, QJsonValue> stored;
    // The identities already stored in the file, keyed by account id.
    for (const QJsonValue& record : current->records) {
        const QJsonObject object = record.toObject();
        if (object.contains(kIdentity))
            stored.insert(object.value(QStringLiteral("id")).toString(), object.value(kIdentity));
    }
    QJsonObject waiting = waitingIdentities();
    bool tookWaiting = false;
    QJsonArray kept;
    for (const QJsonValue& value : records) {
        QJsonObject record = value.toObject();
        // An identity in the caller's records is dropped first, so save can neither set nor remove
        // one. A stored identity wins over a waiting one.
        record.remove(kIdentity);
        const QString id = record.value(QStringLiteral("id")).toString();
        if (stored.contains(id)) {
            record.insert(kIdentity, stored.value(id));
        } else if (waiting.contains(id)) {
            // take() also removes the identity from `waiting`, which is written back below.
            record.insert(kIdentity, waiting.take(id));
            tookWaiting = true;
        }
        kept.append(record);
    }
    // The list is written before the waiting identities, so a taken identity is in its record
    // before it leaves identities.json.
    if (auto written = writeAtomically(listPath(provider), listText(kept)); !written)
        return written;
    // The identity is in its record now; one left waiting as well is never used while the record is there.
    if (tookWaiting)
        (void)writeWaitingIdentities(waiting);
    return {};
}

// Keeps the bytes under the list's own name if that is free, else under the first free copy name.
// Example: if <provider>.json and <provider>.unreadable.json exist with other bytes, the write
// goes to <provider>.unreadable_2.json. The bytes are not checked as a list.
std::expected<void, QString> AccountRecords::saveRaw(const QString& provider, const QByteArray& raw) const {
    if (auto known = checkProvider(provider); !known)
        return std::unexpected(known.error());
    WriteLock lock(m_dir);
    if (auto taken = lock.take(); !taken)
        return taken;
    QString target = listPath(provider);
    // Names are tried in order: n = 0 is the list itself, then copies 1, 2 and so on, until one is
    // free or already holds the same bytes.
    for (int n = 0;; ++n) {
        const QString path = n == 0 ? listPath(provider) : copyPath(m_dir, provider, n);
        const auto kept = platform::readFileIfExists(path);
        if (!kept)
            return std::unexpected(
                QStringLiteral("Could not read %1: %2").arg(QDir::toNativeSeparators(path), kept.error()));
        // Handed over before: kept already.
        if (*kept && **kept == raw)
            return {};
        if (!*kept) {
            target = path;
            break;
        }
    }
    return writeAtomically(target, raw);
}

// A readable list is left as it is. With no list, an empty one is written. An unreadable list is
// renamed to the first free copy name, then an empty list takes its place.
std::expected<void, QString> AccountRecords::startNewList(const QString& provider) const {
    if (auto known = checkProvider(provider); !known)
        return std::unexpected(known.error());
    WriteLock lock(m_dir);
    if (auto taken = lock.take(); !taken)
        return taken;
    const auto current = read(provider);
    if (!current)
        return std::unexpected(current.error());
    if (current->state == AccountList::State::Readable)
        return {};
    if (current->state == AccountList::State::Unreadable) {
        // The search starts at copy 1 and stops at the first name that does not exist.
        int n = 1;
        while (QFile::exists(copyPath(m_dir, provider, n)))
            ++n;
        // Under the lock no writer of ours takes the free name first.
        QFile file(listPath(provider));
        // If the rename fails, the unreadable list stays where it is and no empty list is written.
        if (!file.rename(copyPath(m_dir, provider, n)))
            return std::unexpected(QStringLiteral("Could not set the unreadable list of %1 accounts aside as %2: %3. "
                                                  "Nothing was changed; try again.")
                                       .arg(providerLabel(provider),
                                            QDir::toNativeSeparators(copyPath(m_dir, provider, n)),
                                            file.errorString()));
    }
    return writeAtomically(listPath(provider), listText({}));
}

std::expected<std::optional<QJsonObject>, QString> AccountRecords::find(const QString& accountId) const {
    // The provider is taken from the account id. An unknown provider means no record, not an
    // error.
    const QString provider = vfs::AccountId::split(accountId).providerId;
    if (!vfs::findProvider(provider))
        return std::optional<QJsonObject>();
    // An unreadable list holds no records, so its accounts are not found.
    const auto list = read(provider);
    if (!list)
        return std::unexpected(list.error());
    for (const QJsonValue& record : list->records) {
        if (record.toObject().value(QStringLiteral("id")).toString() == accountId)
            return std::optional<QJsonObject>(record.toObject());
    }
    return std::optional<QJsonObject>();
}

// Without a folder, or if the file cannot be read, nothing waits. A file that does not parse as a
// JSON object also counts as an empty object.
QJsonObject AccountRecords::waitingIdentities() const {
    if (m_dir.isEmpty())
        return {};
    const auto content = platform::readFileIfExists(QDir(m_dir).filePath(kWaitingIdentities));
    // A damaged file keeps no identity: it must not stop sign-ins for good.
    return content && *content ? QJsonDocument::fromJson(**content).object() : QJsonObject();
}

// Nothing is written when there is nothing to keep and no file to clear. Once the file exists, an
// emptied object is written as {}.
std::expected<void, QString> AccountRecords::writeWaitingIdentities(const QJsonObject& identities) const {
    const QString path = QDir(m_dir).filePath(kWaitingIdentities);
    if (identities.isEmpty() && !QFile::exists(path))
        return {};
    return writeAtomically(path, QJsonDocument(identities).toJson(QJsonDocument::Indented));
}

// The record's identity comes first. A record holding an identity that does not parse gives none,
// without falling back to a waiting one.
std::expected<std::optional<vfs::rclone::AccountIdentity>, QString>
AccountRecords::identityOf(const QString& accountId) const {
    const auto record = find(accountId);
    if (!record)
        return std::unexpected(record.error());
    if (*record && (*record)->contains(kIdentity))
        return identityFrom((*record)->value(kIdentity));
    return identityFrom(waitingIdentities().value(accountId));
}

// The caller must hold WriteLock. With onlyIfNone, an identity already in the record or waiting
// for it is kept. A nullopt `identity` removes the account's identity.
std::expected<void, QString> AccountRecords::keepIdentityLocked(const QString& accountId,
                                                                const std::optional<QJsonObject>& identity,
                                                                bool onlyIfNone) const {
    QJsonObject waiting = waitingIdentities();
    const QString provider = vfs::AccountId::split(accountId).providerId;
    std::optional<AccountList> list;
    if (vfs::findProvider(provider)) {
        const auto current = read(provider);
        if (!current)
            return std::unexpected(current.error());
        list = *current;
    }
    // Only a readable list that holds the account's record is written; otherwise the identity
    // waits below.
    if (list && list->state == AccountList::State::Readable) {
        for (qsizetype i = 0; i < list->records.size(); ++i) {
            QJsonObject record = list->records[i].toObject();
            if (record.value(QStringLiteral("id")).toString() != accountId)
                continue;
            if (onlyIfNone && (record.contains(kIdentity) || waiting.contains(accountId)))
                return {};
            if (identity)
                record.insert(kIdentity, *identity);
            else
                record.remove(kIdentity);
            list->records[i] = record;
            if (auto written = writeAtomically(listPath(provider), listText(list->records)); !written)
                return written;
            // Once the record holds the identity, any copy still waiting for it is removed.
            if (!waiting.contains(accountId))
                return {};
            waiting.remove(accountId);
            return writeWaitingIdentities(waiting);
        }
    }
    // No record (yet), or a list that cannot be read and is never overwritten: the identity waits.
    if (onlyIfNone && waiting.contains(accountId))
        return {};
    // Forgetting an identity that is not waiting writes nothing.
    if (!identity && !waiting.contains(accountId))
        return {};
    if (identity)
        waiting.insert(accountId, *identity);
    else
        waiting.remove(accountId);
    return writeWaitingIdentities(waiting);
}

std::expected<void, QString>
AccountRecords::keepIdentity(const QString& accountId, const std::optional<vfs::rclone::AccountIdentity>& identity) const {
    // Without a folder no identity is kept, so there is none to forget.
    if (m_dir.isEmpty() && !identity)
        return {};
    WriteLock lock(m_dir);
    if (auto taken = lock.take(); !taken)
        return taken;
    // The identity is set or removed even when one is already kept; onlyIfNone is false.
    return keepIdentityLocked(accountId, identity ? std::optional(identityObject(*identity)) : std::nullopt, false);
}

// There is nothing to do without a folder or without the old file. Each identity is kept with
// onlyIfNone set, so one already stored here wins over the old file's.
std::expected<void, QString> AccountRecords::moveIdentitiesOver(const vfs::rclone::AccountIdentities& old) const {
    if (m_dir.isEmpty() || !QFile::exists(old.path()))
        return {};
    const auto identities = old.all();
    if (!identities)
        return std::unexpected(identities.error());
    {
        // The lock covers all the identities and is released at the end of this block, before the
        // old file is removed.
        WriteLock lock(m_dir);
        if (auto taken = lock.take(); !taken)
            return taken;
        for (const auto& [accountId, identity] : *identities) {
            if (auto kept = keepIdentityLocked(accountId, identityObject(identity), true); !kept)
                return kept;
        }
    }
    // The old file is removed only after every identity was kept; a failure before that leaves it
    // in place to be read again.
    QFile file(old.path());
    if (!file.remove())
        return std::unexpected(
            QStringLiteral("Could not remove %1 after its accounts were moved to %2: %3")
                .arg(QDir::toNativeSeparators(old.path()), QDir::toNativeSeparators(m_dir), file.errorString()));
    return {};
}

std::expected<void, QString> AccountRecords::markHandedOver() const {
    WriteLock lock(m_dir);
    if (auto taken = lock.take(); !taken)
        return taken;
    // An empty file is enough; only its existence is checked.
    return writeAtomically(QDir(m_dir).filePath(kHandedOver), QByteArray());
}

bool AccountRecords::isHandedOver() const {
    // Without a folder, the records count as never handed over.
    return !m_dir.isEmpty() && QFile::exists(QDir(m_dir).filePath(kHandedOver));
}

} // namespace halvora::commands
