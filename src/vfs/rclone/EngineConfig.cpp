#include "vfs/rclone/EngineConfig.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QStringDecoder>

#include "platform/Files.h"

namespace halvora::vfs::rclone {

namespace {

// The position of the header where it stands as a whole line, or -1. Found anywhere, "[name]" in a
// comment or a value would be taken for the header and the rewrite would destroy the lines around it.
qsizetype findHeaderLine(const QString& content, const QString& header) {
    for (qsizetype at = content.indexOf(header); at >= 0; at = content.indexOf(header, at + 1)) {
        // A byte order mark left by another editor does not move the first line.
        const bool startsLine =
            at == 0 || content[at - 1] == QLatin1Char('\n') || (at == 1 && content[0] == QChar(QChar::ByteOrderMark));
        const QStringView rest = QStringView(content).mid(at + header.size());
        const bool endsLine = rest.isEmpty() || rest.startsWith(u'\n') || rest.startsWith(u"\r\n");
        if (startsLine && endsLine)
            return at;
    }
    return -1;
}

} // namespace

std::expected<QString, QString> configValue(const QString& value, const QString& fieldName) {
    // Each refusal names what the engine would change. A tab reads back within a value; every other
    // control character ends or breaks the line.
    QString cause;
    if (std::ranges::any_of(value, [](QChar c) { return c.category() == QChar::Other_Control && c != u'\t'; }))
        cause = QStringLiteral("cannot contain a line break or another control character");
    else if (!value.isEmpty() && (value.front().isSpace() || value.back().isSpace()))
        cause = QStringLiteral("cannot start or end with a space");
    else if (value.contains(u'`'))
        cause = QStringLiteral("cannot contain a backtick (`)");
    else if (value.startsWith(QLatin1StringView(R"(""")")))
        cause = QStringLiteral("cannot start with three double quotes");
    if (cause.isEmpty())
        return value;
    return std::unexpected(QStringLiteral("The %1 %2. Please check it and try again.").arg(fieldName, cause));
}

std::expected<QString, QString> configLine(const QString& key, const QString& value, const QString& fieldName) {
    const auto written = configValue(value, fieldName);
    if (!written)
        return std::unexpected(written.error());
    return key + QStringLiteral(" = ") + *written + QLatin1Char('\n');
}

std::expected<void, QString> checkRemoteName(const QString& name) {
    if (name.isEmpty())
        return std::unexpected(QStringLiteral("The remote name is empty"));
    // The name is also an argument of every engine run, where a leading "-" would make it an option.
    if (name.startsWith(QLatin1Char('-')))
        return std::unexpected(
            QStringLiteral("The remote name \"%1\" cannot be used: it must not start with \"-\"").arg(name));
    for (const QChar c : name) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('[') || c == QLatin1Char(']'))
            return std::unexpected(
                QStringLiteral(
                    "The remote name \"%1\" cannot be used: it must not contain a line break, \"[\" or \"]\"")
                    .arg(name));
    }
    return {};
}

QString replaceRemoteSection(const QString& content, const QString& name, const QString& sectionText) {
    const QString header = QLatin1Char('[') + name + QLatin1Char(']');
    const qsizetype start = findHeaderLine(content, header);
    if (start < 0) {
        QString result = content;
        if (!result.isEmpty() && !result.endsWith(QLatin1Char('\n')))
            result += QLatin1Char('\n');
        return result + sectionText;
    }
    // The line feed before the next header stays, so a section replaced in the middle of the file is
    // followed by one empty line.
    const qsizetype end = content.indexOf(QStringLiteral("\n["), start + 1);
    QString result = content;
    result.replace(start, (end < 0 ? content.size() : end) - start, sectionText);
    return result;
}

namespace {

// Where a remote's section runs: from its header line to the line feed before the next header.
std::optional<std::pair<qsizetype, qsizetype>> sectionBounds(const QString& content, const QString& name) {
    const qsizetype start = findHeaderLine(content, QLatin1Char('[') + name + QLatin1Char(']'));
    if (start < 0)
        return std::nullopt;
    const qsizetype end = content.indexOf(QStringLiteral("\n["), start + 1);
    return std::pair{start, end < 0 ? content.size() : end};
}

// The line of a key in a section, as its start and its end (before the line feed).
std::optional<std::pair<qsizetype, qsizetype>> keyLine(const QString& content, qsizetype start, qsizetype end,
                                                       const QString& key) {
    qsizetype line = content.indexOf(QLatin1Char('\n'), start);
    while (line >= 0 && line < end) {
        const qsizetype from = line + 1;
        qsizetype to = content.indexOf(QLatin1Char('\n'), from);
        if (to < 0 || to > end)
            to = end;
        const QStringView text = QStringView(content).mid(from, to - from);
        const qsizetype equals = text.indexOf(QLatin1Char('='));
        if (equals > 0 && text.left(equals).trimmed() == key)
            return std::pair{from, to};
        line = to < end ? to : -1;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> replaceRemoteToken(const QString& content, const QString& name, const QString& tokenObject) {
    const auto section = sectionBounds(content, name);
    if (!section)
        return std::nullopt;
    const QString line = QStringLiteral("token = ") + tokenObject;
    QString result = content;
    if (const auto found = keyLine(content, section->first, section->second, QStringLiteral("token"))) {
        result.replace(found->first, found->second - found->first, line);
        return result;
    }
    // No token yet: the line goes last in the section, after its last line of text.
    qsizetype at = section->second;
    while (at > section->first && content[at - 1] == QLatin1Char('\n'))
        --at;
    result.insert(at, QLatin1Char('\n') + line);
    return result;
}

std::optional<QString> remoteValue(const QString& content, const QString& name, const QString& key) {
    const auto section = sectionBounds(content, name);
    if (!section)
        return std::nullopt;
    const auto found = keyLine(content, section->first, section->second, key);
    if (!found)
        return std::nullopt;
    const QString text = content.mid(found->first, found->second - found->first);
    return text.mid(text.indexOf(QLatin1Char('=')) + 1).trimmed();
}

std::optional<QString> remoteSection(const QString& content, const QString& name) {
    const auto section = sectionBounds(content, name);
    if (!section)
        return std::nullopt;
    return content.mid(section->first, section->second - section->first);
}

QString removeRemoteSection(const QString& content, const QString& name) {
    const auto section = sectionBounds(content, name);
    if (!section)
        return content;
    // The line feed before the next header goes too, so that header takes the removed one's place.
    const qsizetype end = section->second < content.size() ? section->second + 1 : section->second;
    QString result = content;
    result.remove(section->first, end - section->first);
    return result;
}

EngineConfig::EngineConfig(QString path, std::chrono::milliseconds lockTimeout)
    : m_path(std::move(path))
    , m_lockTimeout(lockTimeout) {}

QString EngineConfig::lockPath() const {
    return m_path + QStringLiteral(".lock");
}

platform::LockedFile EngineConfig::lockedFile() const {
    platform::LockedFile file{m_path, lockPath(), QStringLiteral("The configuration file"), m_lockTimeout};
    // The engine saves the file itself when it has refreshed a token, without our lock: it renames
    // the file to this backup, moves its new file in and removes the backup.
    file.backupPath = m_path + QStringLiteral(".old");
    return file;
}

std::expected<void, QString> EngineConfig::writeRemoteSection(const QString& name, const QString& sectionText) const {
    return writeRemoteSection(name, sectionText, lockedFile());
}

std::optional<QString> EngineConfig::read() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

std::expected<void, QString> EngineConfig::writeRemoteToken(const QString& name, const QString& tokenObject) const {
    const QString line = QStringLiteral("token = ") + tokenObject;
    return platform::rewriteFile(
        lockedFile(),
        [&](const std::optional<QByteArray>& bytes) -> std::expected<QByteArray, QString> {
            const std::optional<QString> replaced =
                replaceRemoteToken(bytes ? QString::fromUtf8(*bytes) : QString(), name, tokenObject);
            if (!replaced)
                return std::unexpected(
                    QStringLiteral("The account %1 has no settings in the engine's configuration. Log out and "
                                   "connect it again.")
                        .arg(name));
            return replaced->toUtf8();
        },
        // The engine may save what it held in memory right after our rename; the token is then
        // written again.
        [&](const QByteArray& content) { return content.contains(line.toUtf8()); });
}

std::expected<void, QString> EngineConfig::writeRemoteSection(const QString& name, const QString& sectionText,
                                                              const platform::LockedFile& file) const {
    if (auto valid = checkRemoteName(name); !valid)
        return valid;
    return rewriteText(
        file, [&](const QString& content) { return replaceRemoteSection(content, name, sectionText); },
        // The engine may save what it held in memory right after our rename; the section is then
        // written again.
        [&](const QString& content) { return content.contains(sectionText); });
}

std::expected<void, QString> EngineConfig::removeRemoteSection(const QString& name) const {
    if (auto valid = checkRemoteName(name); !valid)
        return valid;
    return rewriteText(
        lockedFile(), [&](const QString& content) { return vfs::rclone::removeRemoteSection(content, name); },
        // The engine may save what it held in memory, section and all, right after our rename.
        [&](const QString& content) { return !remoteSection(content, name); });
}

std::optional<bool> EngineConfig::hasRemoteSection(const QString& name) const {
    const auto bytes = platform::readFileIfExists(m_path);
    if (!bytes)
        return std::nullopt;
    return *bytes && remoteSection(QString::fromUtf8(**bytes), name).has_value();
}

std::expected<void, QString> EngineConfig::rewriteText(const platform::LockedFile& file,
                                                       const std::function<QString(const QString&)>& transform,
                                                       const std::function<bool(const QString&)>& isWritten) const {
    // Keep a byte order mark as a character, so that everything outside the section is written
    // back as it was read.
    const auto decode = [](const QByteArray& bytes) -> std::optional<QString> {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString content = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return content;
    };
    // The file holds the accounts' tokens: it stays readable by its owner only (the default).
    return platform::rewriteFile(
        file,
        [&](const std::optional<QByteArray>& bytes) -> std::expected<QByteArray, QString> {
            QString content;
            if (bytes) {
                const std::optional<QString> decoded = decode(*bytes);
                if (!decoded)
                    return std::unexpected(
                        QStringLiteral("The configuration file %1 is not valid UTF-8 text; it was left unchanged")
                            .arg(QDir::toNativeSeparators(m_path)));
                content = *decoded;
            }
            return transform(content).toUtf8();
        },
        [&](const QByteArray& bytes) {
            const std::optional<QString> content = decode(bytes);
            return content && isWritten(*content);
        });
}

} // namespace halvora::vfs::rclone
