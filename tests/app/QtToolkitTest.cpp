#include "app/DiagnosisDialog.h"
#include "app/LogView.h"
#include "app/ProbeResultsDialog.h"
#include "app/MainWindow.h"
#include "app/QtToolkit.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/ListCells.h"
#include "tests/app/MessageBoxAnswerer.h"
#include "tests/app/Typing.h"
#include "tests/app/MainWindowFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QIcon>
#include <QImage>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QToolTip>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <set>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovra {
namespace {

class QtToolkitTest : public test::MainWindowFixture {
protected:
    template <typename Widget> Widget& find(const char* name) {
        auto* widget = fWindow.findChild<Widget*>(QString::fromUtf8(name));
        if (widget == nullptr) {
            throw std::runtime_error(std::string("no control ") + name);
        }
        return *widget;
    }

    void show() {
        fWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fWindow));
    }

    QtToolkit& fToolkit = fWindow.toolkit();
};

// --- text boxes ---------------------------------------------------------------------------------------------------

struct BoxCase {
    TextBox box;
    const char* name;
};

void PrintTo(const BoxCase& value, std::ostream* out) {
    *out << value.name;
}

class QtToolkitBoxTest : public QtToolkitTest, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(QtToolkitBoxTest, ReadsAndWritesItsOwnBoxInUtf8) {
    const std::string text = "Сценарий №1 — http://127.0.0.1/pay?x=1";
    fToolkit.setText(GetParam().box, text);
    EXPECT_EQ(find<QLineEdit>(GetParam().name).text(), QString::fromUtf8(text.c_str()));
    EXPECT_EQ(fToolkit.text(GetParam().box), text);
    // No other box changed.
    int filled = 0;
    for (QLineEdit* edit : fWindow.findChildren<QLineEdit*>()) {
        filled += edit->text().isEmpty() ? 0 : 1;
    }
    EXPECT_EQ(filled, 1);
}

INSTANTIATE_TEST_SUITE_P(Boxes, QtToolkitBoxTest,
                         ::testing::Values(BoxCase{TextBox::PrepareURL, "edPrepareURL"},
                                           BoxCase{TextBox::CompleteURL, "edCompleteURL"},
                                           BoxCase{TextBox::ServiceID, "edServiceID"},
                                           BoxCase{TextBox::MerchantUserId, "edMerchantUserId"},
                                           BoxCase{TextBox::SecretKey, "edSecretKey"},
                                           BoxCase{TextBox::MerchantTransId, "edMerchantTransId"},
                                           BoxCase{TextBox::ConfirmId, "edConfirmId"}),
                         [](const ::testing::TestParamInfo<BoxCase>& param) { return std::string(param.param.name); });

TEST_F(QtToolkitTest, ReadsWhatTheUserTyped) {
    show();
    QTest::keyClicks(&find<QLineEdit>("edServiceID"), "12345");
    EXPECT_EQ(fToolkit.text(TextBox::ServiceID), "12345");
}

// --- the chooser --------------------------------------------------------------------------------------------------

TEST_F(QtToolkitTest, ChooserAddsEntriesWithoutChoosingOne) {
    fToolkit.addChooserEntry("Первый");
    fToolkit.addChooserEntry("Второй");
    EXPECT_EQ(find<QComboBox>("ComboBox1").count(), 2);
    EXPECT_EQ(fToolkit.chooserIndex(), std::nullopt);
    fToolkit.setChooserIndex(1);
    EXPECT_EQ(fToolkit.chooserIndex(), 1);
    EXPECT_EQ(find<QComboBox>("ComboBox1").currentText().toStdString(), "Второй");
}

TEST_F(QtToolkitTest, ChooserGivesNoneForTypedTextThatIsNoEntry) {
    show();
    for (const char* entry : {"alpha", "beta", "gamma"}) {
        fToolkit.addChooserEntry(entry);
    }
    fToolkit.setChooserIndex(1);
    auto& chooser = find<QComboBox>("ComboBox1");
    chooser.lineEdit()->selectAll();
    QTest::keyClicks(chooser.lineEdit(), "delta");
    EXPECT_EQ(fToolkit.chooserIndex(), std::nullopt);
    // Enter must not turn typed text into an entry: entries stand for scenarios.
    QTest::keyClick(chooser.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(chooser.count(), 3);
    EXPECT_EQ(fToolkit.chooserIndex(), std::nullopt);
    // Typing an entry's text back gives that entry again.
    chooser.lineEdit()->selectAll();
    QTest::keyClicks(chooser.lineEdit(), "beta");
    EXPECT_EQ(fToolkit.chooserIndex(), 1);
}

// What the box shows decides the choice, whether or not Enter was pressed after it.
struct TypedNameCase {
    const char* name;
    void (*enter)(QComboBox& chooser);
    std::optional<int> expected;
};

void PrintTo(const TypedNameCase& value, std::ostream* out) {
    *out << value.name;
}

void retype(QComboBox& chooser, const char* text) {
    chooser.lineEdit()->selectAll();
    test::typeText(chooser.lineEdit(), QString::fromUtf8(text));
}

class QtToolkitTypedNameTest : public QtToolkitTest, public ::testing::WithParamInterface<TypedNameCase> {};

TEST_P(QtToolkitTypedNameTest, ChoosesTheEntryWhoseTextIsInTheBox) {
    show();
    fToolkit.setChooserEntries({"Prepare заказа", "Complete заказа", "Complete заказа повторно", "Prepare"});
    fToolkit.setChooserIndex(1);
    auto& chooser = find<QComboBox>("ComboBox1");
    GetParam().enter(chooser);
    EXPECT_EQ(fToolkit.chooserIndex(), GetParam().expected) << chooser.currentText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, QtToolkitTypedNameTest,
    ::testing::Values(
        TypedNameCase{"AnotherEntryTyped", [](QComboBox& c) { retype(c, "Complete заказа повторно"); }, 2},
        TypedNameCase{"AnEntryThatIsThePrefixOfAnother", [](QComboBox& c) { retype(c, "Prepare"); }, 3},
        // As a completion or a paste leaves it.
        TypedNameCase{"SetAsAWhole", [](QComboBox& c) { c.setEditText(QString::fromUtf8("Prepare заказа")); }, 0},
        TypedNameCase{"OtherLetterCase", [](QComboBox& c) { c.setEditText(QString::fromUtf8("complete заказа")); },
                      std::nullopt},
        TypedNameCase{"ATrailingSpace", [](QComboBox& c) { c.setEditText(QString::fromUtf8("Complete заказа ")); },
                      std::nullopt},
        TypedNameCase{"Emptied", [](QComboBox& c) { c.setEditText(QString()); }, std::nullopt}),
    [](const ::testing::TestParamInfo<TypedNameCase>& param) { return std::string(param.param.name); });

TEST_F(QtToolkitTest, ChooserKeepsTheChosenOneOfTwoEntriesOfTheSameName) {
    fToolkit.setChooserEntries({"Сценарий", "Другой", "Сценарий"});
    fToolkit.setChooserIndex(2);
    EXPECT_EQ(fToolkit.chooserIndex(), 2);
    find<QComboBox>("ComboBox1").setEditText(QStringLiteral("Другой"));
    EXPECT_EQ(fToolkit.chooserIndex(), 1);
    // Back to the name chosen from the drop-down: still the one chosen there.
    find<QComboBox>("ComboBox1").setEditText(QString::fromUtf8("Сценарий"));
    EXPECT_EQ(fToolkit.chooserIndex(), 2);
}

TEST_F(QtToolkitTest, ChooserTakesAllEntriesAtOnceAsOneByOne) {
    fToolkit.addChooserEntry("old");
    fToolkit.setChooserIndex(0);
    std::vector<std::string> entries;
    for (int i = 0; i < 1000; ++i) {
        entries.push_back("Сценарий " + std::to_string(i));
    }
    auto& chooser = find<QComboBox>("ComboBox1");
    const QSignalSpy reset(chooser.model(), &QAbstractItemModel::modelReset);
    const QSignalSpy inserted(chooser.model(), &QAbstractItemModel::rowsInserted);
    fToolkit.setChooserEntries(entries);
    // One notice to the drop-down for all the entries.
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(inserted.count(), 0);
    ASSERT_EQ(chooser.count(), 1000);
    EXPECT_EQ(chooser.itemText(999).toStdString(), "Сценарий 999");
    EXPECT_EQ(fToolkit.chooserIndex(), std::nullopt);
    EXPECT_TRUE(chooser.currentText().isEmpty());
    fToolkit.setChooserIndex(999);
    EXPECT_EQ(fToolkit.chooserIndex(), 999);
    fToolkit.setChooserEntries({});
    EXPECT_EQ(chooser.count(), 0);
    EXPECT_EQ(fToolkit.chooserIndex(), std::nullopt);
}

TEST_F(QtToolkitTest, ChooserKeepsTypedTextWhenRefilledWithNothingChosen) {
    auto& chooser = find<QComboBox>("ComboBox1");
    chooser.setEditText(QStringLiteral("typed"));
    fToolkit.setChooserEntries({"alpha", "typed"});
    EXPECT_EQ(chooser.currentText().toStdString(), "typed");
    EXPECT_EQ(chooser.currentIndex(), -1);
    // The typed text is an entry's now: it chooses that one.
    EXPECT_EQ(fToolkit.chooserIndex(), 1);
}

TEST_F(QtToolkitTest, ChooserClearsAndRefills) {
    fToolkit.addChooserEntry("old");
    fToolkit.setChooserIndex(0);
    fToolkit.clearChooser();
    EXPECT_EQ(fToolkit.chooserIndex(), std::nullopt);
    EXPECT_EQ(find<QComboBox>("ComboBox1").count(), 0);
    fToolkit.addChooserEntry("new");
    EXPECT_EQ(fToolkit.chooserIndex(), std::nullopt);
    fToolkit.setChooserIndex(0);
    EXPECT_EQ(fToolkit.chooserIndex(), 0);
    fToolkit.setChooserIndex(5);
    EXPECT_EQ(fToolkit.chooserIndex(), std::nullopt);
}

TEST_F(QtToolkitTest, ChooserShowsAChosenLongNameFromItsStart) {
    show();
    fToolkit.addChooserEntry("Подготовка оплаты заказа ORDER-3 с последующей отменой платежной системой");
    fToolkit.addChooserEntry("Complete: ошибка платежной системы при завершении оплаты заказа ORDER-3");
    fToolkit.setChooserIndex(1);
    EXPECT_EQ(find<QComboBox>("ComboBox1").lineEdit()->cursorPosition(), 0);
}

TEST_F(QtToolkitTest, FocusesTheChooser) {
    show();
    QApplication::setActiveWindow(&fWindow);
    find<QLineEdit>("edPrepareURL").setFocus();
    fToolkit.focusChooser();
    EXPECT_EQ(QApplication::focusWidget(), &find<QComboBox>("ComboBox1"));
}

// --- the scenario list --------------------------------------------------------------------------------------------

TEST_F(QtToolkitTest, ListBuildsColumnsAndRowsAsGiven) {
    auto& list = find<QTableView>("ListScenario");
    fToolkit.addColumn("ID", 26);
    fToolkit.addColumn("Статус теста", 106);
    fToolkit.addColumn("Сумма", 65);
    fToolkit.addRow("7", {"Не пройден", "1000"});
    fToolkit.addRow("8", {"Выполнено", ""});

    ASSERT_EQ(list.model()->columnCount(), 3);
    EXPECT_EQ(test::columnTitle(list, 1), "Статус теста");
    EXPECT_EQ(list.columnWidth(0), 26);
    EXPECT_EQ(list.columnWidth(1), 106);
    EXPECT_EQ(list.columnWidth(2), 65);
    ASSERT_EQ(list.model()->rowCount(), 2);
    EXPECT_EQ(test::cellText(list, 0, 0), "7");
    EXPECT_EQ(test::cellText(list, 0, 1), "Не пройден");
    EXPECT_EQ(test::cellText(list, 0, 2), "1000");
    EXPECT_EQ(test::cellText(list, 1, 1), "Выполнено");
    EXPECT_EQ(fToolkit.subItemCount(0), 2);
    EXPECT_EQ(fToolkit.subItemCount(1), 2);
    for (int column = 0; column < 3; ++column) {
        const Qt::ItemFlags flags = list.model()->index(0, column).flags();
        EXPECT_TRUE(flags & Qt::ItemIsSelectable);
        EXPECT_FALSE(flags & Qt::ItemIsEditable);
        EXPECT_FALSE(flags & Qt::ItemIsUserCheckable);
    }
}

TEST_F(QtToolkitTest, ListTakesColumnsInBulkAfterTheColumnsItHas) {
    auto& list = find<QTableView>("ListScenario");
    fToolkit.addColumn("ID", 26);
    fToolkit.addRow("1", {"a"});
    fToolkit.addColumns({{"Статус теста", 106}, {"Сумма", -3}});
    ASSERT_EQ(list.model()->columnCount(), 3);
    EXPECT_EQ(test::columnTitle(list, 0), "ID");
    EXPECT_EQ(test::columnTitle(list, 1), "Статус теста");
    EXPECT_EQ(test::columnTitle(list, 2), "Сумма");
    EXPECT_EQ(list.columnWidth(0), 26);
    EXPECT_EQ(list.columnWidth(1), 106);
    EXPECT_EQ(list.columnWidth(2), 0); // as addColumn takes a width below zero
    // The row keeps its cells; its sub-item had no column to show in when it came.
    ASSERT_EQ(list.model()->rowCount(), 1);
    EXPECT_EQ(test::cellText(list, 0, 0), "1");
    EXPECT_EQ(test::cellText(list, 0, 1), std::nullopt);
    EXPECT_EQ(fToolkit.subItemCount(0), 1);
    fToolkit.addColumns({});
    EXPECT_EQ(list.model()->columnCount(), 3);
}

TEST_F(QtToolkitTest, ListCountsSubItemsBeyondItsColumns) {
    fToolkit.addColumn("ID", 20);
    fToolkit.addColumn("A", 20);
    fToolkit.addRow("1", {"a", "b", "c"});
    fToolkit.addRow("2", {});
    EXPECT_EQ(fToolkit.subItemCount(0), 3);
    EXPECT_EQ(fToolkit.subItemCount(1), 0);
    EXPECT_EQ(find<QTableView>("ListScenario").model()->columnCount(), 2);
    // A sub-item without a column takes a new text without showing it anywhere.
    fToolkit.setSubItem(0, 2, "x");
    EXPECT_EQ(test::cellText(find<QTableView>("ListScenario"), 0, 2), std::nullopt);
}

TEST_F(QtToolkitTest, ListRewritesOneSubItem) {
    auto& list = find<QTableView>("ListScenario");
    fToolkit.addColumn("ID", 20);
    fToolkit.addColumn("Статус теста", 20);
    fToolkit.addColumn("Описание", 20);
    fToolkit.addRow("1", {"Не пройден", "первый"});
    fToolkit.addRow("2", {"Не пройден", "второй"});
    const QSignalSpy changed(list.model(), &QAbstractItemModel::dataChanged);
    fToolkit.setSubItem(1, 0, "Выполнено");
    EXPECT_EQ(test::cellText(list, 1, 1), "Выполнено");
    EXPECT_EQ(test::cellText(list, 0, 1), "Не пройден");
    EXPECT_EQ(test::cellText(list, 1, 2), "второй");
    // The view repaints the one cell, not the list.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>(), list.model()->index(1, 1));
    EXPECT_EQ(changed.at(0).at(1).value<QModelIndex>(), list.model()->index(1, 1));
}

TEST_F(QtToolkitTest, ListTakesRowsInBulkAfterTheRowsItHas) {
    auto& list = find<QTableView>("ListScenario");
    fToolkit.addColumn("ID", 20);
    fToolkit.addColumn("A", 20);
    fToolkit.addColumn("B", 20);
    fToolkit.addRow("1", {"a", "b"});
    const QSignalSpy reset(list.model(), &QAbstractItemModel::modelReset);
    const QSignalSpy inserted(list.model(), &QAbstractItemModel::rowsInserted);
    fToolkit.addRows({{"2", {"c", "d", "beyond the columns"}}, {"3", {}}, {"4", {"e"}}});
    // One notice to the view for all the rows.
    EXPECT_EQ(reset.count() + inserted.count(), 1);
    ASSERT_EQ(list.model()->rowCount(), 4);
    EXPECT_EQ(test::cellText(list, 0, 2), "b");
    EXPECT_EQ(test::cellText(list, 1, 0), "2");
    EXPECT_EQ(test::cellText(list, 1, 2), "d");
    EXPECT_EQ(test::cellText(list, 2, 0), "3");
    EXPECT_EQ(test::cellText(list, 2, 1), std::nullopt);
    EXPECT_EQ(test::cellText(list, 3, 1), "e");
    EXPECT_EQ(test::cellText(list, 3, 2), std::nullopt);
    EXPECT_EQ(fToolkit.subItemCount(1), 3);
    EXPECT_EQ(fToolkit.subItemCount(2), 0);
    EXPECT_EQ(fToolkit.subItemCount(3), 1);
    EXPECT_FALSE(list.model()->index(1, 1).flags() & Qt::ItemIsEditable);
    fToolkit.setSubItem(3, 0, "Выполнено");
    EXPECT_EQ(test::cellText(list, 3, 1), "Выполнено");
    EXPECT_THROW(fToolkit.subItemCount(4), std::out_of_range);
}

TEST_F(QtToolkitTest, ListRefusesRowsAndSubItemsThatDoNotExist) {
    fToolkit.addColumn("ID", 20);
    fToolkit.addColumn("A", 20);
    fToolkit.addRow("1", {"a"});
    EXPECT_THROW(fToolkit.subItemCount(1), std::out_of_range);
    EXPECT_THROW(fToolkit.subItemCount(-1), std::out_of_range);
    EXPECT_THROW(fToolkit.selectRow(1), std::out_of_range);
    EXPECT_THROW(fToolkit.selectRow(-1), std::out_of_range);
    EXPECT_THROW(fToolkit.setSubItem(1, 0, "x"), std::out_of_range);
    EXPECT_THROW(fToolkit.setSubItem(0, 1, "x"), std::out_of_range);
    EXPECT_THROW(fToolkit.setSubItem(0, -1, "x"), std::out_of_range);
    EXPECT_EQ(test::cellText(find<QTableView>("ListScenario"), 0, 1), "a");
}

TEST_F(QtToolkitTest, ListSelectsAWholeRowAndScrollsToIt) {
    show();
    auto& list = find<QTableView>("ListScenario");
    for (const char* title : {"ID", "A", "B"}) {
        fToolkit.addColumn(title, 20);
    }
    std::vector<ListRow> rows;
    for (int i = 0; i < 500; ++i) {
        rows.push_back({std::to_string(i), {"a", "b"}});
    }
    fToolkit.addRows(rows);
    fToolkit.selectRow(400);
    const QModelIndexList selected = list.selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 3);
    for (const QModelIndex& index : selected) {
        EXPECT_EQ(index.row(), 400);
    }
    QApplication::processEvents();
    EXPECT_TRUE(list.viewport()->rect().intersects(list.visualRect(list.model()->index(400, 0))));
}

TEST_F(QtToolkitTest, ListMovesItsSelectionWithTheArrowKeys) {
    show();
    QApplication::setActiveWindow(&fWindow);
    auto& list = find<QTableView>("ListScenario");
    fToolkit.addColumns({{"ID", 20}, {"A", 20}});
    fToolkit.addRows({{"1", {"a"}}, {"2", {"b"}}, {"3", {"c"}}});
    fToolkit.selectRow(0);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Down);
    const QModelIndexList selected = list.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.front().row(), 2);
    QTest::keyClick(&list, Qt::Key_Up);
    EXPECT_EQ(list.selectionModel()->selectedRows().front().row(), 1);
    QTest::keyClick(&list, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(list.selectionModel()->selectedRows().front().row(), 0);
}

TEST_F(QtToolkitTest, ClearingTheListRemovesRowsAndColumns) {
    fToolkit.addColumn("ID", 20);
    fToolkit.addRow("1", {"a"});
    fToolkit.clearList();
    auto& list = find<QTableView>("ListScenario");
    EXPECT_EQ(list.model()->rowCount(), 0);
    EXPECT_EQ(list.model()->columnCount(), 0);
    EXPECT_THROW(fToolkit.subItemCount(0), std::out_of_range);
    fToolkit.addColumn("ID", 30);
    fToolkit.addRow("9", {});
    EXPECT_EQ(test::cellText(list, 0, 0), "9");
    EXPECT_EQ(list.columnWidth(0), 30);
    EXPECT_EQ(fToolkit.subItemCount(0), 0);
}

// A cell too narrow for its text shows the whole text as its tooltip; one that shows it all has none.
struct ToolTipCase {
    const char* name;
    std::string text;
    int width;
    bool shown;
};

void PrintTo(const ToolTipCase& value, std::ostream* out) {
    *out << value.name;
}

class QtToolkitToolTipTest : public QtToolkitTest, public ::testing::WithParamInterface<ToolTipCase> {};

TEST_P(QtToolkitToolTipTest, ShowsACutTextWhole) {
    show();
    auto& list = find<QTableView>("ListScenario");
    fToolkit.addColumns({{"ID", 40}, {"Описание сценария", GetParam().width}});
    fToolkit.addRow("1", {GetParam().text});
    QApplication::processEvents();
    QToolTip::hideText();
    const QRect cell = list.visualRect(list.model()->index(0, 1));
    ASSERT_FALSE(cell.isEmpty());
    QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list.viewport(), &help);
    if (!GetParam().shown) {
        EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
        return;
    }
    ASSERT_TRUE(QToolTip::isVisible());
    // Shown as plain text: what the catalogue says, markup and all, not rendered.
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText().toStdString(), GetParam().text);
    QToolTip::hideText();
}

INSTANTIATE_TEST_SUITE_P(
    Cells, QtToolkitToolTipTest,
    ::testing::Values(ToolTipCase{"Fits", "Оплата", 400, false}, ToolTipCase{"Empty", "", 10, false},
                      ToolTipCase{"CutAtTheColumnsEdge",
                                  "Проверка ответа на Prepare с ошибкой -5 и длинным описанием сценария", 60, true},
                      ToolTipCase{"Markup", "<b>Оплата</b> &amp; отказ <a href=\"x\">ссылка</a>", 30, true},
                      // Only the first line shows in a cell one line high, however wide.
                      ToolTipCase{"SeveralLines", "Первая строка\nвторая", 400, true}),
    [](const ::testing::TestParamInfo<ToolTipCase>& param) { return std::string(param.param.name); });

// --- the rows' verdicts -------------------------------------------------------------------------------------------

struct VerdictLookSeen {
    bool coloured = false;
    QColor background;
    QColor ink;
    QImage symbol;
    QString toolTip;
};

VerdictLookSeen statusLook(const QTableView& list, int row) {
    const QModelIndex status = list.model()->index(row, 1);
    VerdictLookSeen seen;
    seen.coloured = status.data(Qt::BackgroundRole).isValid();
    seen.background = status.data(Qt::BackgroundRole).value<QBrush>().color();
    seen.ink = status.data(Qt::ForegroundRole).value<QBrush>().color();
    const QVariant symbol = status.data(Qt::DecorationRole);
    if (symbol.isValid()) {
        seen.symbol = symbol.value<QIcon>().pixmap(16, 16).toImage();
    }
    seen.toolTip = status.data(Qt::ToolTipRole).toString();
    return seen;
}

// The tooltip's text as a person reads it.
std::string readToolTip(const QString& toolTip) {
    QTextDocument shown;
    shown.setHtml(toolTip);
    return shown.toPlainText().toStdString();
}

TEST_F(QtToolkitTest, StatusCellsTellEachVerdictApartAndSayWhyARowDidNotPass) {
    auto& list = find<QTableView>("ListScenario");
    fToolkit.addColumns({{"ID", 40}, {"Статус теста", 120}, {"Описание", 200}});
    fToolkit.addRows({{"1", {"Выполнено", "a"}},
                      {"2", {"Не пройден", "b"}},
                      {"3", {"Не пройден", "c"}},
                      {"4", {"Не пройден", "d"}},
                      {"5", {"Не пройден", "e"}}});
    fToolkit.setRowVerdict(0, RowVerdict::Passed, "");
    fToolkit.setRowVerdict(1, RowVerdict::Failed, "error: ожидалось 0, получено -1 \"Bad sign\"");
    fToolkit.setRowVerdict(2, RowVerdict::Error, "Ошибка шаблона");
    fToolkit.setRowVerdict(3, RowVerdict::NotReached, "не запускался: цепочка прервалась на сценарии 2");

    // A row never run shows its text alone.
    const VerdictLookSeen notRun = statusLook(list, 4);
    EXPECT_FALSE(notRun.coloured);
    EXPECT_TRUE(notRun.symbol.isNull());
    EXPECT_TRUE(notRun.toolTip.isEmpty());

    std::vector<VerdictLookSeen> looks;
    for (int row = 0; row < 4; ++row) {
        looks.push_back(statusLook(list, row));
        const VerdictLookSeen& look = looks.back();
        ASSERT_TRUE(look.coloured) << row;
        ASSERT_FALSE(look.symbol.isNull()) << row;
        // Dark text on a light ground, whatever the desktop's theme: readable on every one.
        EXPECT_GT(look.background.lightness(), 180) << row;
        EXPECT_LT(look.ink.lightness(), 110) << row;
        // The texts stay as the window wrote them.
        EXPECT_EQ(test::cellText(list, row, 1), row == 0 ? "Выполнено" : "Не пройден");
        // The other cells keep the list's own look.
        EXPECT_FALSE(list.model()->index(row, 2).data(Qt::BackgroundRole).isValid()) << row;
    }
    for (std::size_t a = 0; a < looks.size(); ++a) {
        for (std::size_t b = a + 1; b < looks.size(); ++b) {
            EXPECT_NE(looks[a].background, looks[b].background) << a << " and " << b;
            EXPECT_NE(looks[a].symbol, looks[b].symbol) << a << " and " << b << ": told apart without colour too";
        }
    }
    EXPECT_TRUE(looks[0].toolTip.isEmpty()) << "a passed row needs no reason";
    EXPECT_EQ(readToolTip(looks[1].toolTip), "error: ожидалось 0, получено -1 \"Bad sign\"");
    EXPECT_EQ(readToolTip(looks[2].toolTip), "Ошибка шаблона");
    EXPECT_EQ(readToolTip(looks[3].toolTip), "не запускался: цепочка прервалась на сценарии 2");

    // A later run's verdict replaces the earlier one; a reload starts every row afresh.
    fToolkit.setRowVerdict(1, RowVerdict::Passed, "");
    EXPECT_EQ(statusLook(list, 1).background, looks[0].background);
    EXPECT_TRUE(statusLook(list, 1).toolTip.isEmpty());
    fToolkit.clearList();
    fToolkit.addColumns({{"ID", 40}, {"Статус теста", 120}});
    fToolkit.addRows({{"1", {"Не пройден"}}});
    EXPECT_FALSE(statusLook(list, 0).coloured);
}

TEST_F(QtToolkitTest, AReasonTooltipShowsTheMerchantsMarkupAsText) {
    show();
    auto& list = find<QTableView>("ListScenario");
    fToolkit.addColumns({{"ID", 40}, {"Статус теста", 300}});
    fToolkit.addRows({{"1", {"Не пройден"}}});
    const std::string reason = "нет ответа: \"<html><b>Fatal</b> &amp; <script>x()</script></html>\"";
    fToolkit.setRowVerdict(0, RowVerdict::Failed, reason);
    QApplication::processEvents();
    QToolTip::hideText();
    const QRect cell = list.visualRect(list.model()->index(0, 1));
    QHelpEvent help(QEvent::ToolTip, cell.center(), list.viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(list.viewport(), &help);
    ASSERT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(readToolTip(QToolTip::text()), reason);
    QToolTip::hideText();
}

TEST_F(QtToolkitTest, RowVerdictRefusesARowThatDoesNotExist) {
    fToolkit.addColumns({{"ID", 40}, {"Статус теста", 120}});
    fToolkit.addRows({{"1", {"Не пройден"}}});
    EXPECT_THROW(fToolkit.setRowVerdict(1, RowVerdict::Failed, "x"), std::out_of_range);
    EXPECT_THROW(fToolkit.setRowVerdict(-1, RowVerdict::Failed, "x"), std::out_of_range);
}

TEST_F(QtToolkitTest, DiagnosisOpensInADialogOfItsOwnThatCopiesTheWholeText) {
    show();
    const std::string text = "Сценарий 1 Prepare: НЕ ПРОЙДЕН\n"
                             "Подписанный текст: 1001 55 <secret key: 6 characters> ...\n"
                             "curl --http1.0 -A 'TOVRA' --data-binary 'tovra_trans_id=1001&sign_string=ab' "
                             "'http://127.0.0.1:1/prepare'\n";
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    std::string caption;
    std::string shown;
    bool readOnly = false;
    bool ownedByTheWindow = false;
    bool logFont = false;
    test::DialogDriver<DiagnosisDialog> driver([&](DiagnosisDialog& dialog) {
        caption = dialog.windowTitle().toStdString();
        auto* view = dialog.findChild<QPlainTextEdit*>(QStringLiteral("edDiagnosis"));
        shown = view->toPlainText().toStdString();
        readOnly = view->isReadOnly();
        ownedByTheWindow = dialog.parentWidget() == &fWindow;
        logFont = view->font().family() == find<QPlainTextEdit>("Memo1").font().family();
        // Part of the text selected: the button still copies all of it.
        QTextCursor cursor = view->textCursor();
        cursor.setPosition(3);
        cursor.setPosition(9, QTextCursor::KeepAnchor);
        view->setTextCursor(cursor);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnCopyDiagnosis")), Qt::LeftButton);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnCloseDiagnosis")), Qt::LeftButton);
    });

    fToolkit.showDiagnosis("Диагностика: сценарий 1", text);

    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(caption, "Диагностика: сценарий 1");
    EXPECT_EQ(shown, text);
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(ownedByTheWindow);
    EXPECT_TRUE(logFont);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
}

// --- the probes' results ----------------------------------------------------------------------------------------

ProbeResult probeResult(ProbeKind kind, ProbeResult::Verdict verdict, std::string reason) {
    ProbeResult result;
    result.kind = kind;
    result.verdict = verdict;
    result.reason = {reason, reason};
    return result;
}

TEST_F(QtToolkitTest, ProbeResultsOpenAtTheFirstThatDidNotPassAndCopyItsWholeText) {
    show();
    std::vector<ProbeResult> results = {
        probeResult(ProbeKind::Race, ProbeResult::Verdict::Passed, "один merchant_confirm_id (99)"),
        probeResult(ProbeKind::Retry, ProbeResult::Verdict::Failed, "двойное исполнение <b>повтора</b>"),
        probeResult(ProbeKind::Tamper, ProbeResult::Verdict::NotApplicable, "нет заказа для оплаты"),
    };
    results[1].tovraTransId = "915242329870002";
    results[1].order = {"ORDER-1", "15000"};
    results[1].advisories.push_back({"slow", "медленный ответ"});
    ProbeStep step;
    step.title = {"Complete", "Complete"};
    step.call.url = "http://127.0.0.1:1/complete";
    step.signedText = "915242329870002 20117 <secret key: 6 characters> ORDER-1";
    step.signature = "0123456789abcdef0123456789abcdef";
    step.exchange.response.status = 200;
    step.exchange.statusLine = "HTTP/1.1 200 OK";
    step.exchange.jsonObject = true;
    step.exchange.answer.error = "0";
    step.exchange.answer.merchant_confirm_id = "100";
    step.exchange.timeline.sent = 0.5;
    step.exchange.timeline.answered = 3.25;
    step.expected = {"the first confirm id", "первый merchant_confirm_id (99)"};
    step.met = false;
    results[1].steps.push_back(step);

    std::vector<std::string> rows;
    std::vector<bool> coloured;
    std::string text;
    std::string afterChoosingTheFirst;
    QGuiApplication::clipboard()->clear();
    test::DialogDriver<ProbeResultsDialog> driver([&](ProbeResultsDialog& dialog) {
        auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tblProbeResults"));
        for (int row = 0; row < table->rowCount(); ++row) {
            rows.push_back(table->item(row, 0)->text().toStdString() + "|" + table->item(row, 1)->text().toStdString() +
                           "|" + table->item(row, 2)->text().toStdString());
            coloured.push_back(table->item(row, 1)->data(Qt::BackgroundRole).isValid() &&
                               !table->item(row, 1)->icon().isNull());
        }
        auto* view = dialog.findChild<QPlainTextEdit*>(QStringLiteral("edProbeResult"));
        text = view->toPlainText().toStdString();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnCopyProbeResult")), Qt::LeftButton);
        table->setCurrentCell(0, 0);
        afterChoosingTheFirst = view->toPlainText().toStdString();
        dialog.reject();
    });

    fToolkit.showProbeResults(results);

    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(rows, (std::vector<std::string>{"race|пройдена|один merchant_confirm_id (99)",
                                              "retry|НЕ ПРОЙДЕНА|двойное исполнение <b>повтора</b>",
                                              "tamper|неприменима|нет заказа для оплаты"}));
    EXPECT_EQ(coloured, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(text, "Проба retry НЕ ПРОЙДЕНА: двойное исполнение <b>повтора</b>\n"
                    "tovra_trans_id пробы: 915242329870002\n"
                    "Заказ: merchant_trans_id=ORDER-1, amount=15000\n"
                    "Замечание: медленный ответ\n"
                    "Вызовы:\n"
                    "  1. Complete: POST http://127.0.0.1:1/complete\n"
                    "     ответ: HTTP/1.1 200 OK, error=0, merchant_confirm_id=100\n"
                    "     требовалось: первый merchant_confirm_id (99) — НЕ ВЫПОЛНЕНО\n"
                    "     отправлен 0.5 мс, первый байт ответа —, ответ 3.2 мс\n"
                    "     подписанный текст: 915242329870002 20117 <secret key: 6 characters> ORDER-1, "
                    "sign_string=0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), text);
    EXPECT_EQ(afterChoosingTheFirst, "Проба race пройдена: один merchant_confirm_id (99)\n");
}

TEST_F(QtToolkitTest, NoProbeResultsNoDialog) {
    test::DialogDriver<ProbeResultsDialog> driver([](ProbeResultsDialog& dialog) { dialog.reject(); });
    fToolkit.showProbeResults({});
    QTest::qWait(50);
    EXPECT_FALSE(driver.ran());
}

// --- measuring ----------------------------------------------------------------------------------------------------

TEST_F(QtToolkitTest, MeasuresWithThePlatformFontWhenTheFaceIsMissing) {
    const int platform = QFontMetrics(fWindow.font()).size(Qt::TextSingleLine, QStringLiteral("Wj")).height();
    EXPECT_GT(fToolkit.textHeight("Verdana", "Wj"), 0);
    EXPECT_EQ(fToolkit.textHeight("No Such Face Anywhere", "Wj"), platform);
}

// --- the activity log ---------------------------------------------------------------------------------------------

// Lets the event loop run once, as it does between two repaints.
void settle() {
    QCoreApplication::processEvents();
}

TEST_F(QtToolkitTest, LogAppendsLinesInOrder) {
    auto& log = find<QPlainTextEdit>("Memo1");
    fToolkit.appendLog("2018.04.20 14:03:07|Загрузка списка сценариев");
    fToolkit.appendLog("2018.04.20 14:03:07|");
    fToolkit.appendLog("line\twith a tab");
    settle();
    EXPECT_EQ(log.toPlainText().toStdString(),
              "2018.04.20 14:03:07|Загрузка списка сценариев\n2018.04.20 14:03:07|\nline\twith a tab");
}

TEST_F(QtToolkitTest, LogFollowsTheNewestLineEvenWhenScrolledBack) {
    show();
    auto& log = find<QPlainTextEdit>("Memo1");
    for (int i = 0; i < 500; ++i) {
        fToolkit.appendLog("line " + std::to_string(i));
    }
    settle();
    QScrollBar* bar = log.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    fToolkit.appendLog("newest");
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(log.document()->lastBlock().text().toStdString(), "newest");
}

TEST_F(QtToolkitTest, LogKeepsEveryLineOfALongRunInOrder) {
    auto& log = find<QPlainTextEdit>("Memo1");
    constexpr int lines = 100'000;
    std::string expected;
    for (int i = 0; i < lines; ++i) {
        // Lines of every kind the run writes: plain, Russian, empty after the stamp, indented.
        static const char* const texts[] = {"line ", "Сценарий завершен УСПЕШНО ", "", "\t    Неверно: "};
        const std::string line = "2026.12.20 12:00:00|" + std::string(texts[i % 4]) + std::to_string(i);
        fToolkit.appendLog(line);
        expected += (i == 0 ? "" : "\n") + line;
    }
    settle();
    EXPECT_EQ(log.blockCount(), lines);
    EXPECT_TRUE(log.toPlainText().toStdString() == expected);
}

// Watches the log's paints: at each one the view must already hold the newest line appended.
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(QPlainTextEdit& log) : fLog(log) { log.viewport()->installEventFilter(this); }
    ~PaintWatcher() override { fLog.viewport()->removeEventFilter(this); }
    PaintWatcher(const PaintWatcher&) = delete;
    PaintWatcher& operator=(const PaintWatcher&) = delete;

    std::string newest;
    int paints = 0;
    int behind = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            behind += fLog.document()->lastBlock().text().toStdString() == newest ? 0 : 1;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit& fLog;
};

TEST_F(QtToolkitTest, LogShowsEveryLineAtTheRepaintAfterItCame) {
    show();
    auto& log = find<QPlainTextEdit>("Memo1");
    PaintWatcher watcher(log);
    QElapsedTimer burst;
    burst.start();
    // A burst long enough for the toolkit to let the window repaint in the middle of it.
    for (int i = 0; burst.elapsed() < 300 || i < 1000; ++i) {
        watcher.newest = "line " + std::to_string(i);
        fToolkit.appendLog(watcher.newest);
    }
    watcher.newest = "the last";
    fToolkit.appendLog(watcher.newest);
    settle();
    settle();
    EXPECT_GT(watcher.paints, 1);
    EXPECT_EQ(watcher.behind, 0);
    EXPECT_EQ(log.document()->lastBlock().text().toStdString(), "the last");
}

// Counts the paints of every widget of a window from its making on.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget& window) {
        fWidgets = window.findChildren<QWidget*>();
        fWidgets.push_back(&window);
        for (QWidget* widget : fWidgets) {
            widget->installEventFilter(this);
        }
    }
    ~PaintCounter() override {
        for (QWidget* widget : fWidgets) {
            widget->removeEventFilter(this);
        }
    }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;

    // Every widget painted, with the names of its class and of itself.
    std::vector<std::string> painted() const {
        std::vector<std::string> names;
        for (const QObject* widget : fPainted) {
            names.push_back(std::string(widget->metaObject()->className()) + " " + widget->objectName().toStdString());
        }
        return names;
    }
    bool paintedAny(const std::vector<const QWidget*>& widgets) const {
        return std::any_of(widgets.begin(), widgets.end(), [this](const QWidget* w) { return fPainted.count(w) > 0; });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            fPainted.insert(watched);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QWidget*> fWidgets;
    std::set<const QObject*> fPainted;
};

TEST_F(QtToolkitTest, ANewBatchOfLogLinesRepaintsTheLogAlone) {
    show();
    auto& log = find<QPlainTextEdit>("Memo1");
    for (int i = 0; i < 100; ++i) {
        fToolkit.appendLog("line " + std::to_string(i));
    }
    settle();
    settle();
    const PaintCounter counter(fWindow);
    for (int batch = 0; batch < 3; ++batch) {
        for (int i = 0; i < 50; ++i) {
            fToolkit.appendLog("more " + std::to_string(i));
        }
        settle();
        settle();
    }
    EXPECT_TRUE(counter.paintedAny({log.viewport()}));
    // Neither the log's frame nor anything around it: the window, its central widget, the splitter, the group,
    // the status bar, the list.
    std::vector<const QWidget*> around;
    for (const QWidget* widget = &log; widget != nullptr; widget = widget->parentWidget()) {
        around.push_back(widget);
    }
    around.push_back(fWindow.statusBar());
    around.push_back(&find<QWidget>("ListScenario"));
    EXPECT_FALSE(counter.paintedAny(around)) << ::testing::PrintToString(counter.painted());
}

TEST_F(QtToolkitTest, AFillOfTheListRepaintsTheListAlone) {
    show();
    auto& list = find<QTableView>("ListScenario");
    const auto fill = [this](int count) {
        std::vector<ListRow> rows;
        for (int i = 0; i < count; ++i) {
            rows.push_back({std::to_string(i), {"Не пройден", "Описание " + std::to_string(i)}});
        }
        fToolkit.clearList();
        fToolkit.addColumns({{"ID", 40}, {"Статус теста", 100}, {"Описание сценария", 900}});
        fToolkit.addRows(rows);
        settle();
        settle();
    };
    fill(5);
    const PaintCounter counter(fWindow);
    // From a few rows to more than the list shows and back: the scroll bars change with each.
    fill(300);
    fToolkit.setSubItem(7, 0, "Выполнено");
    settle();
    fill(3);
    EXPECT_TRUE(counter.paintedAny({list.viewport()}));
    std::vector<const QWidget*> around;
    for (const QWidget* widget = list.parentWidget(); widget != nullptr; widget = widget->parentWidget()) {
        around.push_back(widget);
    }
    around.push_back(&find<QWidget>("Memo1"));
    EXPECT_FALSE(counter.paintedAny(around)) << ::testing::PrintToString(counter.painted());
}

// Entries too long to lay out cheaply are shortened in the view, saying how much was left out.
struct LongEntryCase {
    const char* name;
    std::string entry;
    std::string shownStart; // what the view shows before any note
    std::size_t leftOut;    // characters left out; 0 for an entry shown whole
};

void PrintTo(const LongEntryCase& value, std::ostream* out) {
    *out << value.name;
}

std::string repeated(const std::string& piece, std::size_t times) {
    std::string result;
    result.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        result += piece;
    }
    return result;
}

const std::size_t kShown = static_cast<std::size_t>(LogView::maxShownCharacters);

class QtToolkitLongEntryTest : public QtToolkitTest, public ::testing::WithParamInterface<LongEntryCase> {};

TEST_P(QtToolkitLongEntryTest, ShowsItShortenedWithWhatWasLeftOut) {
    auto& log = find<QPlainTextEdit>("Memo1");
    fToolkit.appendLog("before");
    fToolkit.appendLog(GetParam().entry);
    fToolkit.appendLog("after");
    settle();
    std::string expected = GetParam().shownStart;
    if (GetParam().leftOut > 0) {
        expected +=
            "… " + std::to_string(GetParam().leftOut) + " more characters; the whole answer is in the request log";
    }
    EXPECT_TRUE(log.toPlainText().toStdString() == "before\n" + expected + "\nafter");
}

INSTANTIATE_TEST_SUITE_P(
    Entries, QtToolkitLongEntryTest,
    ::testing::Values(LongEntryCase{"JustShort", std::string(kShown, 'a'), std::string(kShown, 'a'), 0},
                      LongEntryCase{"OneTooMany", std::string(kShown + 1, 'a'), std::string(kShown, 'a'), 1},
                      // Two bytes a character: cut between characters, counted in characters.
                      LongEntryCase{"Russian", repeated("Ж", kShown + 7), repeated("Ж", kShown), 7},
                      LongEntryCase{"RussianShownWhole", repeated("Ж", kShown), repeated("Ж", kShown), 0},
                      // Characters of one to four bytes after the cut, counted as characters.
                      LongEntryCase{"MixedWidths", std::string(kShown, 'a') + repeated("aЖ€😀", 1001),
                                    std::string(kShown, 'a'), 4004},
                      // A merchant's HTML error page, line breaks and all.
                      LongEntryCase{"Page", repeated("<p>0123456789</p>\n", 1000),
                                    repeated("<p>0123456789</p>\n", 1000).substr(0, kShown), 18'000 - kShown},
                      LongEntryCase{"OneMebibyte", std::string(1 << 20, '{'), std::string(kShown, '{'),
                                    (std::size_t{1} << 20) - kShown}),
    [](const ::testing::TestParamInfo<LongEntryCase>& param) { return std::string(param.param.name); });

// --- message boxes ------------------------------------------------------------------------------------------------

struct QuestionCase {
    QMessageBox::StandardButton answer;
    bool expected;
};

void PrintTo(const QuestionCase& value, std::ostream* out) {
    *out << (value.expected ? "Yes" : "No");
}

class QtToolkitQuestionTest : public QtToolkitTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(QtToolkitQuestionTest, AsksYesOrNoWithoutAnOwner) {
    test::MessageBoxAnswerer answerer;
    answerer.arm(GetParam().answer);
    EXPECT_EQ(fToolkit.askYesNo("Тестирование завершено", "Все тесты успешно пройдены! Хотите отправить отчет?"),
              GetParam().expected);
    const auto seen = answerer.last();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->title.toStdString(), "Тестирование завершено");
    EXPECT_EQ(seen->text.toStdString(), "Все тесты успешно пройдены! Хотите отправить отчет?");
    EXPECT_EQ(seen->icon, QMessageBox::Question);
    EXPECT_EQ(seen->buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_FALSE(seen->hasOwner);
}

INSTANTIATE_TEST_SUITE_P(Answers, QtToolkitQuestionTest,
                         ::testing::Values(QuestionCase{QMessageBox::Yes, true}, QuestionCase{QMessageBox::No, false}),
                         [](const ::testing::TestParamInfo<QuestionCase>& param) {
                             return std::string(param.param.expected ? "Yes" : "No");
                         });

// Ways to put the close question away without answering it, as a user would try them.
struct DismissCase {
    const char* name;
    void (*dismiss)(QMessageBox& box);
};

void PrintTo(const DismissCase& value, std::ostream* out) {
    *out << value.name;
}

void pressEscape(QMessageBox& box) {
    // Keys go to the box's focused button first and reach the box only as that passes them on.
    QWidget* target = box.focusWidget() != nullptr ? box.focusWidget() : &box;
    QTest::keyClick(target, Qt::Key_Escape);
}

void closeTheBox(QMessageBox& box) {
    box.close();
}

// What the window system does when its close button on the frame is pressed.
void closeTheWindow(QMessageBox& box) {
    ASSERT_NE(box.windowHandle(), nullptr);
    box.windowHandle()->close();
}

class QtToolkitQuestionDismissTest : public QtToolkitTest, public ::testing::WithParamInterface<DismissCase> {};

TEST_P(QtToolkitQuestionDismissTest, StaysOpenUntilYesOrNoAnswersIt) {
    // Runs inside the question's own event loop: tries to put it away, then answers Yes only if it is still open,
    // so that a question that gave way ends with whatever it took that for.
    bool found = false;
    bool openAfterDismissal = false;
    bool closeButtonOffered = true;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible()) {
                continue;
            }
            poll.stop();
            found = true;
            closeButtonOffered = box->windowFlags().testFlag(Qt::WindowCloseButtonHint);
            GetParam().dismiss(*box);
            QCoreApplication::processEvents();
            openAfterDismissal = box->isVisible();
            if (openAfterDismissal) {
                box->button(QMessageBox::Yes)->click();
            }
            return;
        }
    });
    poll.start();
    const bool answer =
        fToolkit.askYesNo("Тестирование завершено", "Все тесты успешно пройдены! Хотите отправить отчет?");
    ASSERT_TRUE(found);
    EXPECT_TRUE(openAfterDismissal);
    EXPECT_TRUE(answer);
    EXPECT_FALSE(closeButtonOffered);
}

INSTANTIATE_TEST_SUITE_P(Dismissals, QtToolkitQuestionDismissTest,
                         ::testing::Values(DismissCase{"Escape", pressEscape}, DismissCase{"CloseTheBox", closeTheBox},
                                           DismissCase{"CloseTheWindow", closeTheWindow}),
                         [](const ::testing::TestParamInfo<DismissCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(QtToolkitTest, ShowsTheNoticeWithTheInformationIconAndOk) {
    test::MessageBoxAnswerer answerer;
    answerer.arm(QMessageBox::Ok);
    fToolkit.showInformation("Регистрация завершена!",
                             "Ваши данные зарегистрированы! Благодарим за отлично проделанную работу! :)");
    const auto seen = answerer.last();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->title.toStdString(), "Регистрация завершена!");
    EXPECT_EQ(seen->text.toStdString(), "Ваши данные зарегистрированы! Благодарим за отлично проделанную работу! :)");
    EXPECT_EQ(seen->icon, QMessageBox::Information);
    EXPECT_EQ(seen->buttons, QMessageBox::Ok);
}

TEST_F(QtToolkitTest, ShowsAnErrorWithItsTextAsCritical) {
    test::MessageBoxAnswerer answerer;
    answerer.arm(QMessageBox::Ok);
    fToolkit.showError("'x' is not a valid integer value");
    const auto seen = answerer.last();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->text.toStdString(), "'x' is not a valid integer value");
    EXPECT_EQ(seen->icon, QMessageBox::Critical);
    EXPECT_EQ(seen->buttons, QMessageBox::Ok);
}

// Everything that shows a text the program did not write itself: a catalogue's or a server's text quoted in an error
// may hold anything that looks like markup.
struct PlainTextCase {
    const char* name;
    void (*show)(QtToolkit& toolkit, const std::string& text);
    QMessageBox::StandardButton answer; // NoButton: no box, the status panel shows the text
};

void PrintTo(const PlainTextCase& value, std::ostream* out) {
    *out << value.name;
}

class QtToolkitPlainTextTest : public QtToolkitTest, public ::testing::WithParamInterface<PlainTextCase> {};

TEST_P(QtToolkitPlainTextTest, ShowsMarkupAsItStands) {
    const std::string text = "Ошибка сервера: <b>bold</b> <a href=\"http://127.0.0.1/\">link</a>";
    test::MessageBoxAnswerer answerer;
    QString shown;
    Qt::TextFormat format = Qt::AutoText;
    if (GetParam().answer == QMessageBox::NoButton) {
        GetParam().show(fToolkit, text);
        const auto& panel = find<QLabel>("StatusBar1Panel");
        shown = panel.text();
        format = panel.textFormat();
    } else {
        answerer.arm(GetParam().answer);
        GetParam().show(fToolkit, text);
        const auto seen = answerer.last();
        ASSERT_TRUE(seen.has_value());
        shown = seen->text;
        format = seen->textFormat;
    }
    EXPECT_EQ(shown.toStdString(), text);
    EXPECT_EQ(format, Qt::PlainText);
}

INSTANTIATE_TEST_SUITE_P(
    Surfaces, QtToolkitPlainTextTest,
    ::testing::Values(
        PlainTextCase{"Question", [](QtToolkit& toolkit, const std::string& text) { toolkit.askYesNo("Вопрос", text); },
                      QMessageBox::No},
        PlainTextCase{"Notice",
                      [](QtToolkit& toolkit, const std::string& text) { toolkit.showInformation("Сообщение", text); },
                      QMessageBox::Ok},
        PlainTextCase{"Error", [](QtToolkit& toolkit, const std::string& text) { toolkit.showError(text); },
                      QMessageBox::Ok},
        PlainTextCase{"StatusPanel", [](QtToolkit& toolkit, const std::string& text) { toolkit.setStatusText(text); },
                      QMessageBox::NoButton}),
    [](const ::testing::TestParamInfo<PlainTextCase>& param) { return std::string(param.param.name); });

TEST_F(QtToolkitTest, MessageBoxesShowTheNormalPointerDuringABusyCursor) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    std::optional<Qt::CursorShape> shapeDuringBox;
    QTimer peek;
    peek.setSingleShot(true);
    QObject::connect(&peek, &QTimer::timeout, [&] { shapeDuringBox = QGuiApplication::overrideCursor()->shape(); });
    peek.start(0);
    test::MessageBoxAnswerer answerer;
    answerer.arm(QMessageBox::Ok);
    fToolkit.showError("boom");
    ASSERT_TRUE(shapeDuringBox.has_value());
    EXPECT_EQ(*shapeDuringBox, Qt::ArrowCursor);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QGuiApplication::restoreOverrideCursor();
}

// --- staying alive without letting input through ------------------------------------------------------------------

class CloseCounter : public QWidget {
public:
    int closes = 0;

protected:
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        event->accept();
    }
};

void postClick(QWidget& widget) {
    const QPointF centre = QRectF(widget.rect()).center();
    const QPointF global = widget.mapToGlobal(centre);
    QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                         Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&widget, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                                         Qt::NoButton, Qt::NoModifier));
}

void postKey(QWidget& widget, Qt::Key key, const QString& text) {
    QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(&widget, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

TEST_F(QtToolkitTest, KeepAliveRunsPendingWorkButSwallowsInput) {
    show();
    QApplication::setActiveWindow(&fWindow);
    // A button of its own: the window's buttons would start the window's actions.
    QPushButton button(QStringLiteral("press"));
    button.resize(80, 30);
    button.show();
    auto& edit = find<QLineEdit>("edPrepareURL");
    edit.setFocus();
    CloseCounter other;
    other.show();
    const QSignalSpy clicked(&button, &QPushButton::clicked);
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });

    postClick(button);
    postKey(edit, Qt::Key_A, QStringLiteral("a"));
    QCoreApplication::postEvent(&other, new QCloseEvent);
    fToolkit.keepAlive();

    EXPECT_TRUE(timerRan);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(edit.text().isEmpty());
    EXPECT_EQ(other.closes, 0);

    // Outside the wait the same input goes through: it was the wait that swallowed it.
    postClick(button);
    postKey(edit, Qt::Key_A, QStringLiteral("a"));
    QCoreApplication::postEvent(&other, new QCloseEvent);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(edit.text().toStdString(), "a");
    EXPECT_EQ(other.closes, 1);
}

TEST_F(QtToolkitTest, AppendingToTheLogSwallowsInputToo) {
    show();
    QPushButton button(QStringLiteral("press"));
    button.resize(80, 30);
    button.show();
    const QSignalSpy clicked(&button, &QPushButton::clicked);
    postClick(button);
    fToolkit.appendLog("first line paints at once");
    EXPECT_EQ(clicked.count(), 0);
}

} // namespace
} // namespace tovra
