#include "vfs/rclone/EngineConfig.h"

#include <cerrno>

#include <QDir>
#include <QLockFile>
#include <QSaveFile>
#include <QStringDecoder>

#include "platform/Files.h"
#include "platform/SystemError.h"

namespace halvora::rclone {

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

// The system error text of a failed call when the system left its number, else Qt's text.
QString failureText(int error, const QString& qtText) {
    return error != 0 ? platform::systemErrorText(error) : qtText;
}

} // namespace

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

EngineConfig::EngineConfig(QString path, std::chrono::milliseconds lockTimeout)
    : m_path(std::move(path))
    , m_lockTimeout(lockTimeout) {}

QString EngineConfig::lockPath() const {
    return m_path + QStringLiteral(".lock");
}

std::expected<void, QString> EngineConfig::writeRemoteSection(const QString& name, const QString& sectionText) const {
    if (auto valid = checkRemoteName(name); !valid)
        return valid;

    // Another instance of the application writes the same file; without the lock, and without
    // reading the file again under it, one of two writes would be lost.
    QLockFile lock(lockPath());
    errno = 0;
    if (!lock.tryLock(m_lockTimeout)) {
        const int error = errno;
        if (lock.error() == QLockFile::LockFailedError)
            return std::unexpected(
                QStringLiteral("The configuration file %1 is being written by another program; it was left unchanged")
                    .arg(QDir::toNativeSeparators(m_path)));
        return std::unexpected(failureText(
            error, QStringLiteral("Could not create the lock file %1").arg(QDir::toNativeSeparators(lockPath()))));
    }

    const auto bytes = platform::readFileIfExists(m_path);
    if (!bytes)
        return std::unexpected(bytes.error());
    QString content;
    if (*bytes) {
        // Keep a byte order mark as a character, so that everything outside the section is written
        // back as it was read.
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        content = decoder.decode(**bytes);
        if (decoder.hasError())
            return std::unexpected(
                QStringLiteral("The configuration file %1 is not valid UTF-8 text; it was left unchanged")
                    .arg(QDir::toNativeSeparators(m_path)));
    }
    const QByteArray updated = replaceRemoteSection(content, name, sectionText).toUtf8();

    // A temporary file beside the configuration replaces it by a rename, so a process that ends in
    // the middle leaves the old content or the new one. Unbuffered: a buffered QSaveFile takes a
    // write cut short by a full disk for success and commits the cut file.
    QSaveFile file(m_path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return std::unexpected(failureText(errno, file.errorString()));
    // The file holds the accounts' tokens. This applies to the temporary file, which otherwise
    // would take the old file's mode.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    errno = 0;
    if (file.write(updated) != updated.size() || !file.commit()) {
        const int error = errno;
        return std::unexpected(failureText(error, file.errorString()));
    }
    return {};
}

} // namespace halvora::rclone
