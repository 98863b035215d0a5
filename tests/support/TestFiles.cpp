/*
 * Small file helpers for tests: writing that throws on failure, reading that yields an empty array
 * on failure, executable shell scripts, and paths below the folder named by the
 * HALVORA_TEST_DATA_DIR build definition.
 */
#include "TestFiles.h"

#include <stdexcept>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace halvora::test {

void writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure just like a failed open; both throw with the path in the
    // message.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        throw std::runtime_error(("cannot write " + path).toStdString());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void writeScript(const QString& path, const QByteArray& body) {
    writeFile(path, "#!/bin/sh\n" + body);
    // Set after writing: read and execute for everyone, write for the owner only (rwxr-xr-x).
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                    QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QString testDataPath(const QString& relative) {
    return QDir(QStringLiteral(HALVORA_TEST_DATA_DIR)).filePath(relative);
}

} // namespace halvora::test
