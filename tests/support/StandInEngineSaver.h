#pragma once

#include <QByteArray>
#include <QString>

namespace halvora::test {

/// Saves a configuration file the way the engine does after a token refresh, without the lock
/// file: its new content goes to a temporary file, the old file is renamed to "<file>.old", the
/// new one is moved in and the ".old" file removed. A save can be left half done, so that a test
/// decides where another writer meets it.
class StandInEngineSaver {
public:
    explicit StandInEngineSaver(QString configPath);

    /// Writes the temporary file and moves the old file aside: only "<file>.old" is there now.
    void beginSave(const QByteArray& content);
    /// Moves the new file in and removes "<file>.old".
    void finishSave();
    void save(const QByteArray& content);

    QString backupPath() const { return m_path + QStringLiteral(".old"); }
    int saves() const { return m_saves; }

private:
    QString m_path;
    QString m_temporary;
    int m_saves = 0;
};

} // namespace halvora::test
