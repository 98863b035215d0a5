#pragma once

#include <algorithm>
#include <initializer_list>
#include <vector>

#include <QString>
#include <QStringList>

namespace halvora::commands {

/// Rows found by their exact (case-sensitive) name: the command table and the desktop table are both
/// one. Row is any struct with a QString name. Each area of the application owns its rows; the table
/// is assembled from them.
template <typename Row> class RowTable {
public:
    explicit RowTable(std::vector<Row> rows);
    /// The rows of several areas, in the order given. A name may appear only once.
    RowTable(std::initializer_list<std::vector<Row>> areas);

    /// The row of this name, or null.
    const Row* find(const QString& name) const;
    /// The rows' names, in table order.
    QStringList names() const;
    const std::vector<Row>& rows() const { return m_rows; }

private:
    static std::vector<Row> joined(std::initializer_list<std::vector<Row>> areas);

    std::vector<Row> m_rows;
};

template <typename Row>
RowTable<Row>::RowTable(std::vector<Row> rows)
    : m_rows(std::move(rows)) {
    // Two rows of one name would leave the second one unreachable.
    for (auto row = m_rows.begin(); row != m_rows.end(); ++row)
        Q_ASSERT_X(std::ranges::find(m_rows.begin(), row, row->name, &Row::name) == row, "RowTable",
                   qPrintable(row->name + QStringLiteral(" appears twice")));
}

template <typename Row>
RowTable<Row>::RowTable(std::initializer_list<std::vector<Row>> areas)
    : RowTable(joined(areas)) {}

template <typename Row> std::vector<Row> RowTable<Row>::joined(std::initializer_list<std::vector<Row>> areas) {
    std::vector<Row> rows;
    for (const std::vector<Row>& area : areas)
        rows.insert(rows.end(), area.begin(), area.end());
    return rows;
}

template <typename Row> const Row* RowTable<Row>::find(const QString& name) const {
    const auto found = std::ranges::find(m_rows, name, &Row::name);
    return found == m_rows.end() ? nullptr : &*found;
}

template <typename Row> QStringList RowTable<Row>::names() const {
    QStringList names;
    for (const Row& row : m_rows)
        names.append(row.name);
    return names;
}

} // namespace halvora::commands
