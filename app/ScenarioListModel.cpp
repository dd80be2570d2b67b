#include "app/ScenarioListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QHelpEvent>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <stdexcept>

namespace tovra {

namespace {

// A verdict's look: a light background with dark text on it, so that the cell reads the same on a dark desktop
// theme, and a symbol in the verdict's strong colour, so that it reads without colour too and in a selected row,
// whose highlight covers the background. The colours are those of the run's page.
struct VerdictLook {
    QColor background;
    QColor ink;
    QColor symbol;
};

VerdictLook lookOf(RowVerdict verdict) {
    switch (verdict) {
    case RowVerdict::Passed:
        return {QColor(0xCC, 0xF2, 0xD6), QColor(0x11, 0x63, 0x29), QColor(0x1A, 0x7F, 0x37)};
    case RowVerdict::Failed:
        return {QColor(0xFF, 0xD3, 0xCF), QColor(0xA4, 0x0E, 0x26), QColor(0xCF, 0x22, 0x2E)};
    case RowVerdict::Error:
        return {QColor(0xFF, 0xE0, 0xC2), QColor(0x95, 0x38, 0x00), QColor(0xBC, 0x4C, 0x00)};
    case RowVerdict::NotReached:
    case RowVerdict::NotRun:
        break;
    }
    return {QColor(0xE1, 0xE5, 0xEA), QColor(0x4B, 0x53, 0x5D), QColor(0x6E, 0x77, 0x81)};
}

// The verdict's symbol, drawn rather than taken from a font, which may lack it: a tick for passed, a cross for
// failed, an exclamation mark for an error, a ring with a bar for a scenario its chain never reached (a dashed
// ring would read as "under way").
QIcon symbolOf(RowVerdict verdict) {
    constexpr int size = 32;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(lookOf(verdict).symbol, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    switch (verdict) {
    case RowVerdict::Passed: {
        QPainterPath tick;
        tick.moveTo(6, 17);
        tick.lineTo(13, 24);
        tick.lineTo(26, 8);
        painter.drawPath(tick);
        break;
    }
    case RowVerdict::Failed:
        painter.drawLine(8, 8, 24, 24);
        painter.drawLine(24, 8, 8, 24);
        break;
    case RowVerdict::Error:
        painter.drawLine(16, 5, 16, 19);
        painter.drawPoint(16, 27);
        break;
    case RowVerdict::NotReached:
    case RowVerdict::NotRun:
        pen.setWidth(3);
        painter.setPen(pen);
        painter.drawEllipse(QRectF(5.5, 5.5, 21, 21));
        painter.drawLine(11, 16, 21, 16);
        break;
    }
    painter.end();
    return QIcon(pixmap);
}

const QIcon& cachedSymbol(RowVerdict verdict) {
    // Made on first use, on the GUI thread, once the application exists.
    static const QIcon symbols[] = {symbolOf(RowVerdict::Passed), symbolOf(RowVerdict::Failed),
                                    symbolOf(RowVerdict::Error), symbolOf(RowVerdict::NotReached)};
    switch (verdict) {
    case RowVerdict::Passed:
        return symbols[0];
    case RowVerdict::Failed:
        return symbols[1];
    case RowVerdict::Error:
        return symbols[2];
    case RowVerdict::NotReached:
    case RowVerdict::NotRun:
        break;
    }
    return symbols[3];
}

} // namespace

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
        return cachedSymbol(row.verdict);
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
