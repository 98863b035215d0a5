/*
 * Reads the application's optional JSON settings file into AppSettings and writes changes back
 * into it. Each known key is a Key whose take checks the value's type and range and stores it in
 * its field; otherwise it returns what the value must be, and applyKeys turns that into a warning
 * while the field keeps its default. Keys sit in three tables: the top level, the "watchdog"
 * object, and the "cacheLimit" object nested in it, reached through group. Unknown keys are passed
 * over without a warning. Writing merges the given values into the current file, and a null value
 * removes its key.
 */
#include "commands/SettingsFile.h"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include "platform/Files.h"

namespace halvora::commands {

namespace {

using std::chrono::milliseconds;

// Times reach timers that count milliseconds in an int.
constexpr double kMaxMilliseconds = std::numeric_limits<int>::max();
// Whole numbers that a JSON number (a double) still holds exactly.
constexpr double kMaxWhole = 9007199254740992.0;

// One key of the file: how its value is checked and where it goes. take says what the value must be,
// for the warning, or nothing once it has taken the value.
struct Key {
    // The key as spelled in its JSON object, matched exactly.
    QString name;
    // When the value is refused it returns the expected shape, and the field keeps whatever it
    // held before.
    std::function<std::optional<QString>(const QJsonValue& value, AppSettings& settings)> take;
};

// Accepts only a JSON number that is finite, whole and within [min, max]. With min 1, 3000 passes,
// while 0, 2.5, 1e300 and the string "5" are all refused.
std::optional<double> wholeNumber(const QJsonValue& value, double min, double max) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::floor(number) || number < min || number > max)
        return std::nullopt;
    return number;
}

// Fixed notation without decimals, so 2147483647 is shown whole and not as 2.14748e+09.
QString numberText(double number) {
    return QString::number(number, 'f', 0);
}

// A time in milliseconds from 1 to the int maximum; 0 is refused.
Key duration(const char* name, std::function<milliseconds&(AppSettings&)> field) {
    return {
        QString::fromLatin1(name), [field](const QJsonValue& value, AppSettings& settings) -> std::optional<QString> {
            const auto number = wholeNumber(value, 1, kMaxMilliseconds);
            if (!number)
                return QStringLiteral("a whole number of milliseconds from 1 to %1").arg(numberText(kMaxMilliseconds));
            // The check keeps the number within int range, so the conversion to qint64 is exact.
            field(settings) = milliseconds(qint64(*number));
            return std::nullopt;
        }};
}

// Both count keys shown use a min of 1, and the message states the full range.
Key count(const char* name, int min, std::function<int&(AppSettings&)> field) {
    return {QString::fromLatin1(name),
            [min, field](const QJsonValue& value, AppSettings& settings) -> std::optional<QString> {
                const auto number = wholeNumber(value, min, std::numeric_limits<int>::max());
                if (!number)
                    return QStringLiteral("a whole number from %1 to %2")
                        .arg(QString::number(min), QString::number(std::numeric_limits<int>::max()));
                field(settings) = int(*number);
                return std::nullopt;
            }};
}

// The bound is 2^53, the largest whole number a double holds exactly, so the conversion to qint64
// keeps the value.
Key bytes(const char* name, double min, std::function<void(AppSettings&, qint64)> set) {
    return {QString::fromLatin1(name),
            [min, set](const QJsonValue& value, AppSettings& settings) -> std::optional<QString> {
                const auto number = wholeNumber(value, min, kMaxWhole);
                if (!number)
                    return QStringLiteral("a whole number of bytes from %1 to %2")
                        .arg(numberText(min), numberText(kMaxWhole));
                set(settings, qint64(*number));
                return std::nullopt;
            }};
}

Key fraction(const char* name, double max, std::function<void(AppSettings&, double)> set) {
    return {QString::fromLatin1(name),
            [max, set](const QJsonValue& value, AppSettings& settings) -> std::optional<QString> {
                const double number = value.toDouble(-1);
                if (!value.isDouble() || !std::isfinite(number) || number < 0 || number > max)
                    return QStringLiteral("a number from 0 to %1").arg(max);
                set(settings, number);
                return std::nullopt;
            }};
}

// Only absolute paths are taken, and they are stored cleaned: "/a/b/../c/" becomes "/a/c".
Key folder(const char* name, std::function<QString&(AppSettings&)> field) {
    return {QString::fromLatin1(name),
            [field](const QJsonValue& value, AppSettings& settings) -> std::optional<QString> {
                if (!value.isString() || !QDir::isAbsolutePath(value.toString()))
                    return QStringLiteral("an absolute path");
                field(settings) = QDir::cleanPath(value.toString());
                return std::nullopt;
            }};
}

// How a cache's limit follows its disk's free space: the drives are mounted with it, and the watchdog
// checks each drive against the values it was mounted with. It is read in the object "watchdog".
Key cacheLimit(const char* name, std::function<void(vfs::rclone::CacheLimitSettings&, qint64)> set, double min = 0) {
    // Every cache-limit key is a byte count stored into settings.mount.cacheLimit. min defaults to
    // 0, and only cap passes 1.
    return bytes(name, min, [set](AppSettings& settings, qint64 value) { set(settings.mount.cacheLimit, value); });
}

// A function-local static: the table is built once, at its first use, and is shared by every later
// read.
const std::vector<Key>& cacheLimitKeys() {
    static const std::vector<Key> keys{
        cacheLimit("minimumReserve", [](auto& limit, qint64 value) { limit.minimumReserve = value; }),
        fraction("reserveShare", 1,
                 [](AppSettings& settings, double value) { settings.mount.cacheLimit.reserveShare = value; }),
        cacheLimit("floor", [](auto& limit, qint64 value) { limit.floor = value; }),
        cacheLimit(
            "cap", [](auto& limit, qint64 value) { limit.cap = value; }, 1),
    };
    return keys;
}

// Keys of the "watchdog" object. Most go to settings.watchdog, but probeTimeout goes to
// settings.mount.
const std::vector<Key>& watchdogKeys() {
    static const std::vector<Key> keys{
        duration("hangCheckInterval", [](AppSettings& s) -> milliseconds& { return s.watchdog.hangCheckInterval; }),
        duration("hangTimeout", [](AppSettings& s) -> milliseconds& { return s.watchdog.hangTimeout; }),
        folder("fuseControlDir", [](AppSettings& s) -> QString& { return s.watchdog.fuseControlDir; }),
        // The mounts look at a drive's root with it as the watchdog does: one value for both.
        duration("probeTimeout", [](AppSettings& s) -> milliseconds& { return s.mount.probeTimeout; }),
        duration("firstRestartDelay", [](AppSettings& s) -> milliseconds& { return s.watchdog.firstRestartDelay; }),
        duration("maxRestartDelay", [](AppSettings& s) -> milliseconds& { return s.watchdog.maxRestartDelay; }),
        duration("healthyReset", [](AppSettings& s) -> milliseconds& { return s.watchdog.healthyReset; }),
        count("maxRestartAttempts", 1, [](AppSettings& s) -> int& { return s.watchdog.maxRestartAttempts; }),
        count("unauthorizedLimit", 1, [](AppSettings& s) -> int& { return s.watchdog.unauthorizedLimit; }),
        duration("unauthorizedWindow", [](AppSettings& s) -> milliseconds& { return s.watchdog.unauthorizedWindow; }),
        duration("spaceCheckInterval", [](AppSettings& s) -> milliseconds& { return s.watchdog.spaceCheckInterval; }),
        duration("stallGrace", [](AppSettings& s) -> milliseconds& { return s.watchdog.stallGrace; }),
        bytes("stallFreeBytes", 0, [](AppSettings& s, qint64 value) { s.watchdog.stallFreeBytes = value; }),
        duration("cacheRebalanceQuiet", [](AppSettings& s) -> milliseconds& { return s.watchdog.cacheRebalanceQuiet; }),
        duration("cacheRebalanceWait", [](AppSettings& s) -> milliseconds& { return s.watchdog.cacheRebalanceWait; }),
        fraction("cacheRebalanceSlack", 100,
                 [](AppSettings& s, double value) { s.watchdog.cacheRebalanceSlack = value; }),
    };
    return keys;
}

// Keys read straight from the top-level object, outside any group.
const std::vector<Key>& topKeys() {
    static const std::vector<Key> keys{
        duration("dashboardLinger", [](AppSettings& s) -> milliseconds& { return s.dashboardLinger; }),
        duration("handOverWait", [](AppSettings& s) -> milliseconds& { return s.handOverWait; }),
        duration("dashboardAnswerWait", [](AppSettings& s) -> milliseconds& { return s.dashboardAnswerWait; }),
        duration("dashboardEndWait", [](AppSettings& s) -> milliseconds& { return s.dashboardEndWait; }),
        duration("quitUnmountLimit", [](AppSettings& s) -> milliseconds& { return s.quitUnmountLimit; }),
        duration("trayWait", [](AppSettings& s) -> milliseconds& { return s.trayWait; }),
        duration("systemCheckInterval", [](AppSettings& s) -> milliseconds& { return s.systemCheckInterval; }),
        duration("transferPollInterval", [](AppSettings& s) -> milliseconds& { return s.transferPollInterval; }),
    };
    return keys;
}

// A value as the file writes it.
QString shown(const QJsonValue& value) {
    // Wrapping the value in a one-element array lets any JSON value, scalars included, be
    // serialised. mid(1).chopped(1) then strips the brackets, so a string is shown in its quotes
    // and 1.5 as 1.5.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The key arrives with its group prefix, as in "watchdog.hangTimeout", and the path is shown with
// native separators.
QString ignored(const QString& source, const QString& key, const QString& problem) {
    return QStringLiteral("%1: \"%2\" is ignored: %3; its default is used. Correct or remove it.")
        .arg(QDir::toNativeSeparators(source), key, problem);
}

// Keys absent from the object are skipped without a warning. Present keys are applied in table
// order, and each refused one leaves its field unchanged and adds one warning, such as: it must be
// a whole number of milliseconds from 1 to 2147483647, not "5".
void applyKeys(const QJsonObject& object, const std::vector<Key>& keys, const QString& prefix, const QString& source,
               AppSettings& settings, QStringList& warnings) {
    for (const Key& key : keys) {
        const auto found = object.find(key.name);
        if (found == object.end())
            continue;
        if (const auto problem = key.take(*found, settings))
            warnings << ignored(source, prefix + key.name,
                                QStringLiteral("it must be %1, not %2").arg(*problem, shown(*found)));
    }
}

// An object of keys within the file ("watchdog"): anything else there is ignored as a whole.
std::optional<QJsonObject> group(const QJsonObject& parent, const QString& name, const QString& prefix,
                                 const QString& source, QStringList& warnings) {
    // An absent group gives no warning. A group that is not an object gives one warning, and all
    // of its keys, nested groups included, keep their defaults.
    const auto found = parent.find(name);
    if (found == parent.end())
        return std::nullopt;
    if (!found->isObject()) {
        warnings << ignored(source, prefix + name,
                            QStringLiteral("it must be an object of settings, not %1").arg(shown(*found)));
        return std::nullopt;
    }
    return found->toObject();
}

} // namespace

QStringList applySettingsText(const QByteArray& text, const QString& source, AppSettings& settings) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // A parse failure or a document that is not an object, such as an array, gives exactly one
    // warning and changes no setting.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString why = error.error != QJsonParseError::NoError
                                ? QStringLiteral("%1 at character %2").arg(error.errorString()).arg(error.offset)
                                : QStringLiteral("it holds no object");
        return {QStringLiteral("%1 is ignored: it is not a JSON object (%2); every setting keeps its default. "
                               "Correct or remove the file.")
                    .arg(QDir::toNativeSeparators(source), why)};
    }
    QStringList warnings;
    const QJsonObject top = document.object();
    // Each table writes only its own fields, so applying the top level before the watchdog group
    // does not change the result.
    applyKeys(top, topKeys(), {}, source, settings, warnings);
    const QString watchdogName = QStringLiteral("watchdog");
    if (const auto watchdog = group(top, watchdogName, {}, source, warnings)) {
        const QString prefix = watchdogName + u'.';
        applyKeys(*watchdog, watchdogKeys(), prefix, source, settings, warnings);
        // cacheLimit is looked for only inside watchdog, and its warnings carry both prefixes, as
        // in "watchdog.cacheLimit.cap".
        if (const auto limits = group(*watchdog, QStringLiteral("cacheLimit"), prefix, source, warnings))
            applyKeys(*limits, cacheLimitKeys(), prefix + QStringLiteral("cacheLimit."), source, settings, warnings);
    }
    return warnings;
}

// A read failure gives one warning and leaves every default in place.
QStringList applySettingsFile(const QString& path, AppSettings& settings) {
    const auto content = platform::readFileIfExists(path);
    if (!content)
        return {QStringLiteral("%1 could not be read (%2); every setting keeps its default. Make the file readable, "
                               "or remove it.")
                    .arg(QDir::toNativeSeparators(path), content.error())};
    // An empty optional means there is no file: the defaults stand, and there is no warning.
    if (!*content)
        return {};
    return applySettingsText(**content, path, settings);
}

std::expected<void, QString> writeSettingsValues(const QString& path, const QJsonObject& values) {
    // The folder is made first, so the first save works before the folder exists.
    if (auto made = platform::makePrivateDirectory(QFileInfo(path).path()); !made)
        return std::unexpected(made.error());
    // rewriteFile passes the current content, if any, to the lambda and writes back what the
    // lambda returns.
    const platform::LockedFile file{.path = path, .description = QStringLiteral("The settings file")};
    return platform::rewriteFile(
        file, [&](const std::optional<QByteArray>& current) -> std::expected<QByteArray, QString> {
            QJsonObject settings;
            // A missing, empty or whitespace-only file counts as an empty object.
            if (current && !current->trimmed().isEmpty()) {
                QJsonParseError error{};
                const QJsonDocument document = QJsonDocument::fromJson(*current, &error);
                // The user's own file is never lost to a change made in the window.
                if (error.error != QJsonParseError::NoError || !document.isObject())
                    return std::unexpected(QStringLiteral("%1 is not a JSON object, so the change cannot be kept. "
                                                          "Correct or remove the file, then try again.")
                                               .arg(QDir::toNativeSeparators(path)));
                settings = document.object();
            }
            // A null removes its key, so that setting falls back to its default; any other value
            // replaces the stored one. Keys not named in values stay as the user wrote them:
            // {"a":1,"b":2} with values {"a":null,"c":3} gives {"b":2,"c":3}.
            for (auto value = values.begin(); value != values.end(); ++value) {
                if (value->isNull())
                    settings.remove(value.key());
                else
                    settings.insert(value.key(), *value);
            }
            // The result is written indented. QJsonObject keeps its keys in sorted order, so the
            // file's original key order and layout are not kept.
            return QJsonDocument(settings).toJson(QJsonDocument::Indented);
        });
}

} // namespace halvora::commands
