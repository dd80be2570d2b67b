#pragma once

#include "window/Toolkit.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStyledItemDelegate>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovra {

// The scenario list's rows and columns as the window's logic gives them, for a QTableView. A catalogue may hold
// tens of thousands of scenarios: the texts of all the rows go into one buffer as given (UTF-8) and the view asks
// for the few cells it shows, so filling the list costs one copy of the texts and one notice to the view, not an
// item, an allocation and a signal per cell.
//
// Each row keeps the cells that had a column when the row came (its caption and as many sub-items as the columns
// after the first could show) and counts all of its sub-items. What a cell shows, and in which roles, is decided
// in data() alone, from the row's record: a later role for a cell (a colour, a tooltip) is one more field of Row
// and one more case there.
class ScenarioListModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ScenarioListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Every row and every column gone, in one reset.
    void clear();
    // Appends columns with the titles given (UTF-8), in one insertion.
    void appendColumns(const std::vector<std::string>& titles);
    // Appends the rows, in one insertion.
    void appendRows(const std::vector<ListRow>& rows);

    // The row's sub-items as added, whether or not a column shows them. Throws std::out_of_range for a row that
    // does not exist.
    int subItemCount(int row) const;
    // Replaces a sub-item's text; shown when its column exists. Throws std::out_of_range for a row or a sub-item
    // that does not exist.
    void setSubItem(int row, int subItem, const std::string& text);
    // What the row's status cell shows beside its text: a colour and a symbol for the verdict and, for a row not
    // passed, the one-line reason (UTF-8) as its tooltip. Every row starts not run, which shows as the text alone.
    // Throws std::out_of_range for a row that does not exist.
    void setRowVerdict(int row, RowVerdict verdict, const std::string& reason);
    RowVerdict rowVerdict(int row) const;

    // The column of the rows' status: the first sub-item's.
    static constexpr int statusColumn = 1;

private:
    // Where a cell's text lies in fText.
    struct Cell {
        std::size_t offset = 0;
        std::size_t length = 0;
    };
    struct Row {
        std::size_t firstCell = 0; // the row's cells are fCells[firstCell, firstCell + cells)
        std::size_t cells = 0;     // the caption, then the sub-items that a column shows
        int subItems = 0;
        RowVerdict verdict = RowVerdict::NotRun;
        Cell reason; // in fText, like the cells
    };
    // What the status cell of a row with a verdict shows beside its text, in the role asked for; none for a row
    // not run.
    QVariant statusData(const Row& row, int role) const;

    // The cell of a row and column, or none where the row has no such cell.
    const Cell* cell(int row, int column) const;
    // Throws std::out_of_range for a row that does not exist.
    const Row& checkedRow(int row) const;
    // Appends a text to fText and gives its cell.
    Cell store(std::string_view text);

    std::vector<QString> fTitles;
    std::vector<Row> fRows;
    std::vector<Cell> fCells;
    std::string fText;
};

// Shows a cell's whole text as its tooltip when the cell shows only part of it (cut at its column's edge, or on
// its first line), unless the model gives the cell a tooltip of its own, which then takes precedence.
class WholeTextToolTips final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // Whether the cell, as the view would draw it in the given option, shows less than its whole text.
    bool showsPartOnly(const QStyleOptionViewItem& option, const QModelIndex& index, const QWidget* view) const;
};

} // namespace tovra
