/*
 * Sorts page call names into commands, allowed desktop functions and refused names. It runs an
 * allowed function only after decoding its arguments with the same decoder the commands use.
 */
#include "commands/DesktopAccess.h"

#include "commands/CommandDispatcher.h"

namespace halvora::commands {

bool isDesktopName(const QString& name) {
    return name.contains(u'|');
}

QString notAllowedText(const QString& name) {
    return QStringLiteral("Command ") + name + QStringLiteral(" not allowed by ACL");
}

DesktopAccess DesktopTable::access(const QString& name) const {
    if (!isDesktopName(name))
        return DesktopAccess::Command;
    return find(name) ? DesktopAccess::Allowed : DesktopAccess::Refused;
}

void DesktopTable::call(const QString& name, const QJsonValue& arguments, const DesktopReply& reply) const {
    const DesktopRow* row = find(name);
    // A name without a "|" is refused here even if a row has that name, so call serves desktop
    // names only.
    if (!isDesktopName(name) || !row) {
        reply({false, QJsonValue(notAllowedText(name))});
        return;
    }
    auto decoded = decodeArguments(name, row->arguments, arguments);
    if (!decoded) {
        reply({false, QJsonValue(decoded.error())});
        return;
    }
    row->handler(*decoded, reply);
}

} // namespace halvora::commands
