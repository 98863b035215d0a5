#include "StandInEngineSaver.h"

#include <stdexcept>

#include <QFile>

#include "TestFiles.h"

namespace halvora::test {

StandInEngineSaver::StandInEngineSaver(QString configPath)
    : m_path(std::move(configPath))
    , m_temporary(m_path + QStringLiteral(".engine-save")) {}

void StandInEngineSaver::beginSave(const QByteArray& content) {
    writeFile(m_temporary, content);
    // QFile::rename does not overwrite, so a backup left by an earlier unfinished save makes this
    // throw. A missing configuration is not an error; only the temporary file is written then.
    if (QFile::exists(m_path) && !QFile::rename(m_path, backupPath()))
        throw std::runtime_error("the stand-in engine could not move the configuration aside");
}

void StandInEngineSaver::finishSave() {
    // The configuration path must be free, as beginSave leaves it; otherwise the rename fails and
    // this throws.
    if (!QFile::rename(m_temporary, m_path))
        throw std::runtime_error("the stand-in engine could not move its configuration in");
    QFile::remove(backupPath());
    // The count rises only once the new file is in place, so saves() reports finished saves only.
    ++m_saves;
}

void StandInEngineSaver::save(const QByteArray& content) {
    beginSave(content);
    finishSave();
}

} // namespace halvora::test
