#include "app/MainWindow.h"
#include "app/QtToolkit.h"
#include "tests/app/MessageBoxAnswerer.h"
#include "tests/app/WindowFixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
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
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QWindow>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovra {
namespace {

class QtToolkitTest : public test::WindowFixture {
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
    auto& list = find<QTableWidget>("ListScenario");
    fToolkit.addColumn("ID", 26);
    fToolkit.addColumn("Статус теста", 106);
    fToolkit.addColumn("Сумма", 65);
    fToolkit.addRow("7", {"Не пройден", "1000"});
    fToolkit.addRow("8", {"Выполнено", ""});

    ASSERT_EQ(list.columnCount(), 3);
    EXPECT_EQ(list.horizontalHeaderItem(1)->text().toStdString(), "Статус теста");
    EXPECT_EQ(list.columnWidth(0), 26);
    EXPECT_EQ(list.columnWidth(1), 106);
    EXPECT_EQ(list.columnWidth(2), 65);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.item(0, 0)->text().toStdString(), "7");
    EXPECT_EQ(list.item(0, 1)->text().toStdString(), "Не пройден");
    EXPECT_EQ(list.item(0, 2)->text().toStdString(), "1000");
    EXPECT_EQ(list.item(1, 1)->text().toStdString(), "Выполнено");
    EXPECT_EQ(fToolkit.subItemCount(0), 2);
    EXPECT_EQ(fToolkit.subItemCount(1), 2);
    for (int column = 0; column < 3; ++column) {
        const Qt::ItemFlags flags = list.item(0, column)->flags();
        EXPECT_FALSE(flags & Qt::ItemIsEditable);
        EXPECT_FALSE(flags & Qt::ItemIsUserCheckable);
    }
}

TEST_F(QtToolkitTest, ListCountsSubItemsBeyondItsColumns) {
    fToolkit.addColumn("ID", 20);
    fToolkit.addColumn("A", 20);
    fToolkit.addRow("1", {"a", "b", "c"});
    fToolkit.addRow("2", {});
    EXPECT_EQ(fToolkit.subItemCount(0), 3);
    EXPECT_EQ(fToolkit.subItemCount(1), 0);
    EXPECT_EQ(find<QTableWidget>("ListScenario").columnCount(), 2);
}

TEST_F(QtToolkitTest, ListRewritesOneSubItem) {
    auto& list = find<QTableWidget>("ListScenario");
    fToolkit.addColumn("ID", 20);
    fToolkit.addColumn("Статус теста", 20);
    fToolkit.addColumn("Описание", 20);
    fToolkit.addRow("1", {"Не пройден", "первый"});
    fToolkit.addRow("2", {"Не пройден", "второй"});
    fToolkit.setSubItem(1, 0, "Выполнено");
    EXPECT_EQ(list.item(1, 1)->text().toStdString(), "Выполнено");
    EXPECT_EQ(list.item(0, 1)->text().toStdString(), "Не пройден");
    EXPECT_EQ(list.item(1, 2)->text().toStdString(), "второй");
}

TEST_F(QtToolkitTest, ListRefusesRowsAndSubItemsThatDoNotExist) {
    fToolkit.addColumn("ID", 20);
    fToolkit.addColumn("A", 20);
    fToolkit.addRow("1", {"a"});
    EXPECT_THROW(fToolkit.subItemCount(1), std::out_of_range);
    EXPECT_THROW(fToolkit.subItemCount(-1), std::out_of_range);
    EXPECT_THROW(fToolkit.selectRow(1), std::out_of_range);
    EXPECT_THROW(fToolkit.setSubItem(1, 0, "x"), std::out_of_range);
    EXPECT_THROW(fToolkit.setSubItem(0, 1, "x"), std::out_of_range);
    EXPECT_EQ(find<QTableWidget>("ListScenario").item(0, 1)->text().toStdString(), "a");
}

TEST_F(QtToolkitTest, ListSelectsAWholeRow) {
    auto& list = find<QTableWidget>("ListScenario");
    for (const char* title : {"ID", "A", "B"}) {
        fToolkit.addColumn(title, 20);
    }
    fToolkit.addRow("1", {"a", "b"});
    fToolkit.addRow("2", {"c", "d"});
    fToolkit.selectRow(1);
    const auto selected = list.selectedItems();
    ASSERT_EQ(selected.size(), 3);
    for (QTableWidgetItem* item : selected) {
        EXPECT_EQ(item->row(), 1);
    }
}

TEST_F(QtToolkitTest, ClearingTheListRemovesRowsAndColumns) {
    fToolkit.addColumn("ID", 20);
    fToolkit.addRow("1", {"a"});
    fToolkit.clearList();
    auto& list = find<QTableWidget>("ListScenario");
    EXPECT_EQ(list.rowCount(), 0);
    EXPECT_EQ(list.columnCount(), 0);
    EXPECT_THROW(fToolkit.subItemCount(0), std::out_of_range);
    fToolkit.addColumn("ID", 30);
    fToolkit.addRow("9", {});
    EXPECT_EQ(list.item(0, 0)->text().toStdString(), "9");
    EXPECT_EQ(fToolkit.subItemCount(0), 0);
}

// --- measuring ----------------------------------------------------------------------------------------------------

TEST_F(QtToolkitTest, MeasuresWithThePlatformFontWhenTheFaceIsMissing) {
    const int platform = QFontMetrics(fWindow.font()).height();
    EXPECT_GT(fToolkit.textHeight("Verdana", "Wj"), 0);
    EXPECT_EQ(fToolkit.textHeight("No Such Face Anywhere", "Wj"), platform);
}

// --- the activity log ---------------------------------------------------------------------------------------------

TEST_F(QtToolkitTest, LogAppendsLinesInOrder) {
    auto& log = find<QPlainTextEdit>("Memo1");
    fToolkit.appendLog("2018.04.20 14:03:07|Загрузка списка сценариев");
    fToolkit.appendLog("2018.04.20 14:03:07|");
    fToolkit.appendLog("line\twith a tab");
    EXPECT_EQ(log.toPlainText().toStdString(),
              "2018.04.20 14:03:07|Загрузка списка сценариев\n2018.04.20 14:03:07|\nline\twith a tab");
}

TEST_F(QtToolkitTest, LogFollowsTheNewestLineEvenWhenScrolledBack) {
    show();
    auto& log = find<QPlainTextEdit>("Memo1");
    for (int i = 0; i < 500; ++i) {
        fToolkit.appendLog("line " + std::to_string(i));
    }
    QScrollBar* bar = log.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    fToolkit.appendLog("newest");
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(log.document()->lastBlock().text().toStdString(), "newest");
}

TEST_F(QtToolkitTest, LogKeepsEveryLineOfALongRun) {
    auto& log = find<QPlainTextEdit>("Memo1");
    constexpr int lines = 20'000;
    for (int i = 0; i < lines; ++i) {
        fToolkit.appendLog("2026.12.20 12:00:00|line " + std::to_string(i));
    }
    EXPECT_EQ(log.blockCount(), lines);
    EXPECT_EQ(log.document()->findBlockByNumber(0).text().toStdString(), "2026.12.20 12:00:00|line 0");
    EXPECT_EQ(log.document()->lastBlock().text().toStdString(), "2026.12.20 12:00:00|line 19999");
}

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
