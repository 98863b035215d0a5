#include "commands/DesktopAccess.h"

#include <algorithm>

#include "commands/CommandDispatcher.h"

namespace halvora::commands {

bool isDesktopName(const QString& name) {
    return name.contains(u'|');
}

QString notAllowedText(const QString& name) {
    return QStringLiteral("Command ") + name + QStringLiteral(" not allowed by ACL");
}

DesktopTable::DesktopTable(std::initializer_list<std::vector<DesktopRow>> areas) {
    for (const std::vector<DesktopRow>& area : areas)
        m_rows.insert(m_rows.end(), area.begin(), area.end());
    // Two rows of one name would leave the second one unreachable.
    for (auto row = m_rows.begin(); row != m_rows.end(); ++row)
        Q_ASSERT_X(std::ranges::find(m_rows.begin(), row, row->name, &DesktopRow::name) == row, "DesktopTable",
                   "a desktop function appears twice");
}

DesktopAccess DesktopTable::access(const QString& name) const {
    if (!isDesktopName(name))
        return DesktopAccess::Command;
    return std::ranges::find(m_rows, name, &DesktopRow::name) != m_rows.end() ? DesktopAccess::Allowed
                                                                              : DesktopAccess::Refused;
}

QStringList DesktopTable::names() const {
    QStringList names;
    for (const DesktopRow& row : m_rows)
        names.append(row.name);
    return names;
}

void DesktopTable::call(const QString& name, const QJsonValue& arguments, const DesktopReply& reply) const {
    const auto row = std::ranges::find(m_rows, name, &DesktopRow::name);
    if (!isDesktopName(name) || row == m_rows.end()) {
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
