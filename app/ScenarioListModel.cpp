#include "app/ScenarioListModel.h"
#include "app/VerdictLook.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBrush>
#include <QHelpEvent>
#include <QIcon>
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

const ScenarioListModel::Cell* ScenarioListModel::cell(int row, int column) const {
    if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= fRows.size()) {
        return nullptr;
    }
    const Row& found = fRows[static_cast<std::size_t>(row)];
    return static_cast<std::size_t>(column) < found.cells ? &fCells[found.firstCell + static_cast<std::size_t>(column)]
                                                          : nullptr;
}

ScenarioListModel::Cell ScenarioListModel::store(std::string_view text) {
    const Cell stored{fText.size(), text.size()};
    fText.append(text);
    return stored;
}

QVariant ScenarioListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        if (const Cell* text = cell(index.row(), index.column())) {
            return QString::fromUtf8(fText.data() + text->offset, static_cast<qsizetype>(text->length));
        }
        return {};
    case Qt::BackgroundRole:
    case Qt::ForegroundRole:
    case Qt::DecorationRole:
    case Qt::ToolTipRole:
        if (index.column() == statusColumn && static_cast<std::size_t>(index.row()) < fRows.size()) {
            return statusData(fRows[static_cast<std::size_t>(index.row())], role);
        }
        return {};
    default:
        return {};
    }
}

QVariant ScenarioListModel::statusData(const Row& row, int role) const {
    if (row.verdict == RowVerdict::NotRun) {
        return {};
    }
    switch (role) {
    case Qt::BackgroundRole:
        return QBrush(lookOf(row.verdict).background);
    case Qt::ForegroundRole:
        return QBrush(lookOf(row.verdict).ink);
    case Qt::DecorationRole:
        return verdictSymbol(row.verdict);
    case Qt::ToolTipRole:
        if (row.verdict == RowVerdict::Passed || row.reason.length == 0) {
            return {};
        }
        // The reason quotes the merchant's answer: shown as it stands, never taken for markup.
        return Qt::convertFromPlainText(
            QString::fromUtf8(fText.data() + row.reason.offset, static_cast<qsizetype>(row.reason.length)),
            Qt::WhiteSpaceNormal);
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
    // The buffers keep their room for the next catalogue, which is most often the same one again.
    fRows.clear();
    fCells.clear();
    fText.clear();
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
    const auto shownSubItems = [&](const ListRow& row) { return std::min(row.subItems.size(), subItemColumns); };
    std::size_t cells = 0;
    std::size_t bytes = 0;
    for (const ListRow& row : rows) {
        if (columns > 0) {
            const std::size_t shown = shownSubItems(row);
            cells += shown + 1;
            bytes += row.caption.size();
            for (std::size_t i = 0; i < shown; ++i) {
                bytes += row.subItems[i].size();
            }
        }
    }
    fRows.reserve(fRows.size() + rows.size());
    fCells.reserve(fCells.size() + cells);
    fText.reserve(fText.size() + bytes);

    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    for (const ListRow& row : rows) {
        Row& added = fRows.emplace_back();
        added.firstCell = fCells.size();
        added.subItems = static_cast<int>(row.subItems.size());
        if (columns == 0) {
            continue;
        }
        const std::size_t shown = shownSubItems(row);
        added.cells = shown + 1;
        fCells.push_back(store(row.caption));
        for (std::size_t i = 0; i < shown; ++i) {
            fCells.push_back(store(row.subItems[i]));
        }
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
    Row& changedRow = fRows[static_cast<std::size_t>(row)];
    const auto cellIndex = static_cast<std::size_t>(column);
    if (cellIndex >= changedRow.cells) {
        // A cell the row did not have when it came (a column added since): the row's cells move to the end, so
        // that they stay together, the new ones empty.
        const std::size_t moved = fCells.size();
        fCells.insert(fCells.end(), fCells.begin() + static_cast<std::ptrdiff_t>(changedRow.firstCell),
                      fCells.begin() + static_cast<std::ptrdiff_t>(changedRow.firstCell + changedRow.cells));
        fCells.resize(moved + cellIndex + 1);
        changedRow.firstCell = moved;
        changedRow.cells = cellIndex + 1;
    }
    // The new text goes to the end of the buffer; the old one stays unused there until the list is cleared. A
    // status changes once per run of its scenario, a few bytes each time.
    fCells[changedRow.firstCell + cellIndex] = store(text);
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

void ScenarioListModel::setRowVerdict(int row, RowVerdict verdict, const std::string& reason) {
    checkedRow(row);
    Row& changed = fRows[static_cast<std::size_t>(row)];
    changed.verdict = verdict;
    // As a status: the old reason stays unused in the buffer until the list is cleared.
    changed.reason = reason.empty() ? Cell{} : store(reason);
    if (statusColumn < columnCount()) {
        const QModelIndex status = index(row, statusColumn);
        emit dataChanged(status, status, {Qt::BackgroundRole, Qt::ForegroundRole, Qt::DecorationRole, Qt::ToolTipRole});
    }
}

RowVerdict ScenarioListModel::rowVerdict(int row) const {
    return checkedRow(row).verdict;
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
