/*
 * Builds and reads XDG desktop entries for start at login. Writing goes from desktopEntryText
 * through desktopExecValue, which first quotes each Exec argument and then applies the value
 * escapes. Reading goes through entryKeys, which unescapes the values of the [Desktop Entry]
 * group; desktopEntryExecutable, desktopEntryValue and desktopEntryDisabled then look keys up
 * there. The two layers come off in reverse order: values are unescaped first, and
 * firstExecArgument then strips the quoting.
 */
#include "platform/Autostart.h"

#include <QHash>

namespace halvora::platform {

namespace {

const QString entryGroup = QStringLiteral("[Desktop Entry]");

// Characters that make an Exec argument need quotes (the desktop entry format's reserved set).
bool needsQuotes(const QString& argument) {
    // Without quotes an empty argument would vanish from the command line, so it is written as "".
    if (argument.isEmpty())
        return true;
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    for (QChar c : argument)
        if (reserved.contains(c))
            return true;
    return false;
}

QString quoteExecArgument(const QString& argument, bool always) {
    QString out;
    if (!always && !needsQuotes(argument)) {
        out = argument;
    } else {
        out = QStringLiteral("\"");
        for (QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                out += u'\\';
            out += c;
        }
        out += u'"';
    }
    // A lone % would start a field code.
    out.replace(u'%', QStringLiteral("%%"));
    return out;
}

// The string escapes every value of the format has: \s \n \t \r \\.
QString escapeValue(const QString& value) {
    QString out;
    for (QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// A backslash at the very end is kept as it is; an escape the format does not list, such as \x,
// yields the bare x.
QString unescapeValue(const QString& value) {
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != u'\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        const QChar next = value[++i];
        if (next == u's')
            out += u' ';
        else if (next == u'n')
            out += u'\n';
        else if (next == u't')
            out += u'\t';
        else if (next == u'r')
            out += u'\r';
        else
            out += next;
    }
    return out;
}

// The keys of the [Desktop Entry] group, values unescaped.
QHash<QString, QString> entryKeys(const QString& text) {
    QHash<QString, QString> keys;
    bool inGroup = false;
    for (const QString& raw : text.split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            inGroup = line == entryGroup;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        // Lines with no '=' or starting with it (equals <= 0), comments, and keys of any other
        // group are skipped.
        if (!inGroup || line.startsWith(u'#') || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // With a duplicate key the first occurrence wins, and later ones are ignored.
        if (!keys.contains(key))
            keys.insert(key, unescapeValue(line.mid(equals + 1).trimmed()));
    }
    return keys;
}

// The first argument of an unescaped Exec value.
QString firstExecArgument(const QString& exec) {
    const QString value = exec.trimmed();
    // An unquoted first argument ends at the first space.
    if (!value.startsWith(u'"'))
        return value.section(u' ', 0, 0);
    QString out;
    // Inside quotes a backslash takes the next character literally; a quote that is never closed
    // gives an empty result.
    for (qsizetype i = 1; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            out += value[++i];
            continue;
        }
        if (value[i] == u'"')
            return out;
        out += value[i];
    }
    return {};
}

} // namespace

QString desktopExecValue(const QString& executable, const QStringList& arguments) {
    QStringList parts{quoteExecArgument(executable, true)};
    for (const QString& argument : arguments)
        parts.append(quoteExecArgument(argument, false));
    return escapeValue(parts.join(u' '));
}

QString desktopEntryText(const AutostartEntry& entry) {
    // Only X-GNOME-Autostart-enabled=true is written here; enableAutostart turns it to false when
    // the user had switched the entry off.
    return entryGroup + QStringLiteral("\nType=Application\nName=") + escapeValue(entry.displayName) +
           QStringLiteral("\nExec=") + desktopExecValue(entry.executable, entry.arguments) +
           QStringLiteral("\nTryExec=") + escapeValue(entry.executable) +
           QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
}

QString desktopEntryExecutable(const QString& text) {
    const QHash<QString, QString> keys = entryKeys(text);
    const QString tryExec = keys.value(QStringLiteral("TryExec"));
    // TryExec is preferred because it holds the executable unquoted, with only the value escapes
    // to undo.
    if (!tryExec.isEmpty())
        return tryExec;
    return firstExecArgument(keys.value(QStringLiteral("Exec")));
}

QString desktopEntryValue(const QString& text, const QString& key) {
    return entryKeys(text).value(key);
}

bool desktopEntryDisabled(const QString& text) {
    const QHash<QString, QString> keys = entryKeys(text);
    return keys.value(QStringLiteral("Hidden")) == QStringLiteral("true") ||
           keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false");
}

} // namespace halvora::platform
