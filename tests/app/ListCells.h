#pragma once

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QVariant>

#include <optional>
#include <string>

namespace tovra::test {

// What a cell of the scenario list shows, or none where its row has no such cell.
inline std::optional<std::string> cellText(const QAbstractItemView& list, int row, int column) {
    const QVariant text = list.model()->index(row, column).data(Qt::DisplayRole);
    if (!text.isValid()) {
        return std::nullopt;
    }
    return text.toString().toStdString();
}

// A column's title as the list's header shows it.
inline std::string columnTitle(const QAbstractItemView& list, int column) {
    return list.model()->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
}

} // namespace tovra::test
