#include "app/ScenarioListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <stdexcept>

namespace tovra {

ScenarioListModel::ScenarioListModel(QObject* parent) : QAbstractTableModel(parent) {}

int ScenarioListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fRows.size());
}

int ScenarioListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(fTitles.size());
}

const std::string* ScenarioListModel::cell(int row, int column) const {
    if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= fRows.size()) {
        return nullptr;
    }
    const std::vector<std::string>& cells = fRows[static_cast<std::size_t>(row)].cells;
    return static_cast<std::size_t>(column) < cells.size() ? &cells[static_cast<std::size_t>(column)] : nullptr;
}

QVariant ScenarioListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        if (const std::string* text = cell(index.row(), index.column())) {
            return QString::fromStdString(*text);
        }
        return {};
    default:
        return {};
    }
}

QVariant ScenarioListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        static_cast<std::size_t>(section) < fTitles.size()) {
        return fTitles[static_cast<std::size_t>(section)];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags ScenarioListModel::flags(const QModelIndex& index) const {
    // Shown and chosen, never edited: the list only reports.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ScenarioListModel::clear() {
    beginResetModel();
    fRows.clear();
    fTitles.clear();
    endResetModel();
}

void ScenarioListModel::appendColumns(const std::vector<std::string>& titles) {
    if (titles.empty()) {
        return;
    }
    const int first = static_cast<int>(fTitles.size());
    beginInsertColumns(QModelIndex(), first, first + static_cast<int>(titles.size()) - 1);
    for (const std::string& title : titles) {
        fTitles.push_back(QString::fromStdString(title));
    }
    endInsertColumns();
}

void ScenarioListModel::appendRows(const std::vector<ListRow>& rows) {
    if (rows.empty()) {
        return;
    }
    const int first = static_cast<int>(fRows.size());
    // The sub-items that a column after the first can show; with no column at all not even the caption has a cell.
    const std::size_t columns = fTitles.size();
    const std::size_t subItemColumns = columns > 0 ? columns - 1 : 0;
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    fRows.reserve(fRows.size() + rows.size());
    for (const ListRow& row : rows) {
        Row& added = fRows.emplace_back();
        added.subItems = static_cast<int>(row.subItems.size());
        if (columns == 0) {
            continue;
        }
        const std::size_t shown = std::min(row.subItems.size(), subItemColumns);
        added.cells.reserve(shown + 1);
        added.cells.push_back(row.caption);
        added.cells.insert(added.cells.end(), row.subItems.begin(),
                           row.subItems.begin() + static_cast<std::ptrdiff_t>(shown));
    }
    endInsertRows();
}

const ScenarioListModel::Row& ScenarioListModel::checkedRow(int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= fRows.size()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(row) + ")");
    }
    return fRows[static_cast<std::size_t>(row)];
}

int ScenarioListModel::subItemCount(int row) const {
    return checkedRow(row).subItems;
}

void ScenarioListModel::setSubItem(int row, int subItem, const std::string& text) {
    const Row& checked = checkedRow(row);
    if (subItem < 0 || subItem >= checked.subItems) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(subItem) + ")");
    }
    const int column = subItem + 1;
    if (column >= columnCount()) {
        return; // a sub-item without a column to show in
    }
    std::vector<std::string>& cells = fRows[static_cast<std::size_t>(row)].cells;
    if (cells.size() <= static_cast<std::size_t>(column)) {
        cells.resize(static_cast<std::size_t>(column) + 1);
    }
    cells[static_cast<std::size_t>(column)] = text;
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

bool WholeTextToolTips::showsPartOnly(const QStyleOptionViewItem& option, const QModelIndex& index,
                                      const QWidget* view) const {
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    if (shown.text.isEmpty()) {
        return false;
    }
    // The cell is one line high: a text of several lines shows its first.
    if (shown.text.contains(QLatin1Char('\n')) || shown.text.contains(QChar::LineSeparator)) {
        return true;
    }
    // As the style draws a cell's text: in the text's part of the cell, less a margin on each side.
    const QStyle* style = view != nullptr ? view->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &shown, view);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return shown.fontMetrics.horizontalAdvance(shown.text) > textRect.width() - 2 * margin;
}

bool WholeTextToolTips::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
    if (event != nullptr && view != nullptr && event->type() == QEvent::ToolTip && index.isValid() &&
        !index.data(Qt::ToolTipRole).isValid() && showsPartOnly(option, index, view)) {
        // A scenario's texts come from the catalogue: shown as they stand, never taken for markup.
        const QString whole = Qt::convertFromPlainText(index.data(Qt::DisplayRole).toString(), Qt::WhiteSpaceNormal);
        const QRect cell = view->visualRect(index);
        QToolTip::showText(event->globalPos(), whole, view->viewport(), cell);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace tovra
