#include "app/MainWindow.h"
#include "tests/app/MessageBoxAnswerer.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/app/QtTestEnvironment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace tovra {
namespace {

class MainWindowTest : public test::MainWindowFixture {
protected:
    template <typename Widget> Widget* find(const char* name) {
        auto* widget = fWindow.findChild<Widget*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Tab from the first control named on moves the focus through the others in the order given.
    void expectTabWalk(const std::vector<const char*>& order) {
        QWidget* first = find<QWidget>(order.front());
        first->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), first);
        for (std::size_t i = 1; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), order[i]);
        }
    }

    void showAndActivate() {
        fWindow.show();
        QApplication::setActiveWindow(&fWindow);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&fWindow));
    }
};

TEST_F(MainWindowTest, CarriesItsCaptionAndClientSize) {
    EXPECT_EQ(fWindow.windowTitle().toStdString(), "TOVRA SHOP API");
    // The designed size, unless the machine's fonts make the window's contents need more.
    EXPECT_EQ(fWindow.size(), QSize(778, 723).expandedTo(fWindow.minimumSizeHint()));
}

TEST_F(MainWindowTest, NamesEveryControlTheLogicTalksAbout) {
    const char* edits[] = {"edPrepareURL",      "edCompleteURL", "edServiceID", "edMerchantUserId",
                           "edMerchantTransId", "edSecretKey",   "edConfirmId"};
    for (const char* name : edits) {
        QLineEdit* edit = find<QLineEdit>(name);
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->text().isEmpty()) << name;
    }
    EXPECT_NE(find<QComboBox>("ComboBox1"), nullptr);
    EXPECT_NE(find<QTableView>("ListScenario"), nullptr);
    EXPECT_NE(find<QPlainTextEdit>("Memo1"), nullptr);
    EXPECT_EQ(find<QStatusBar>("StatusBar1"), fWindow.statusBar());
}

TEST_F(MainWindowTest, LabelsEveryBoxWithItsTitle) {
    const std::vector<std::pair<const char*, const char*>> labels = {
        {"edPrepareURL", "Prepare URL"},       {"edCompleteURL", "Complete URL"},
        {"edServiceID", "service_id"},         {"edMerchantUserId", "merchant_user_id"},
        {"edSecretKey", "secret_key"},         {"edMerchantTransId", "merchant_trans_id"},
        {"edConfirmId", "prepare/confirm_id"}, {"ComboBox1", "Выберите сценарий"},
    };
    const auto all = fWindow.findChildren<QLabel*>();
    for (const auto& [name, title] : labels) {
        QWidget* control = find<QWidget>(name);
        const auto label = std::find_if(all.begin(), all.end(), [&](QLabel* l) { return l->buddy() == control; });
        ASSERT_NE(label, all.end()) << name;
        EXPECT_EQ((*label)->text().toStdString(), title) << name;
    }
}

TEST_F(MainWindowTest, GroupsCarryTheirTitlesAndTheSettingsGroupItsHeight) {
    const std::vector<std::pair<const char*, const char*>> groups = {
        {"grpSettings", "Настройки"},
        {"grpScenarios", "Описание сценариев"},
        {"grpLog", "Лог тестирования"},
    };
    for (const auto& [name, title] : groups) {
        auto* group = find<QGroupBox>(name);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->title().toStdString(), title);
    }
    showAndActivate();
    EXPECT_EQ(find<QGroupBox>("grpSettings")->height(), 121);
    EXPECT_EQ(find<QWidget>("ListScenario")->parentWidget(), find<QGroupBox>("grpScenarios"));
    EXPECT_EQ(find<QWidget>("Memo1")->parentWidget(), find<QGroupBox>("grpLog"));
    EXPECT_TRUE(find<QGroupBox>("grpSettings")->isAncestorOf(find<QWidget>("edPrepareURL")));
    EXPECT_TRUE(find<QGroupBox>("grpSettings")->isAncestorOf(find<QWidget>("ComboBox1")));
}

TEST_F(MainWindowTest, SplitsTheListFromTheLogWithTheListAtItsHeight) {
    showAndActivate();
    auto* splitter = find<QSplitter>("Splitter1");
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_EQ(splitter->widget(0), find<QGroupBox>("grpScenarios"));
    EXPECT_EQ(splitter->widget(1), find<QGroupBox>("grpLog"));
    EXPECT_EQ(splitter->sizes().at(0), 303);
    EXPECT_GT(splitter->sizes().at(1), 0);
}

TEST_F(MainWindowTest, ConfirmIdIsReadOnlyOnLightYellowAndTheOtherBoxesTakeTyping) {
    auto* confirmId = find<QLineEdit>("edConfirmId");
    ASSERT_NE(confirmId, nullptr);
    EXPECT_TRUE(confirmId->isReadOnly());
    const QColor background = confirmId->palette().color(QPalette::Base);
    EXPECT_EQ(background.red(), 255);
    EXPECT_EQ(background.green(), 255);
    EXPECT_LT(background.blue(), 240);
    EXPECT_FALSE(find<QLineEdit>("edPrepareURL")->isReadOnly());
    EXPECT_EQ(find<QLineEdit>("edPrepareURL")->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(find<QLineEdit>("edSecretKey")->echoMode(), QLineEdit::PasswordEchoOnEdit);
    EXPECT_TRUE(find<QComboBox>("ComboBox1")->isEditable());
}

TEST_F(MainWindowTest, SecretKeyIsInClearWhileFocusedAndTypingIntoItEditsTheKey) {
    showAndActivate();
    auto* secret = find<QLineEdit>("edSecretKey");
    ASSERT_NE(secret, nullptr);
    fWindow.toolkit().setText(TextBox::SecretKey, "secret");
    EXPECT_NE(secret->displayText(), secret->text());

    secret->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), secret);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(secret->displayText().toStdString(), "secret");
    // In clear on the screen, but nothing an input method may learn or predict.
    EXPECT_TRUE(secret->inputMethodHints().testFlag(Qt::ImhSensitiveData));
    QTest::keyClick(secret, Qt::Key_End);
    QTest::keyClicks(secret, "42");
    EXPECT_EQ(fWindow.toolkit().text(TextBox::SecretKey), "secret42");

    // Leaving masks the key again; coming back shows it and one key still fixes one character.
    QTest::keyClick(secret, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), secret);
    EXPECT_NE(secret->echoMode(), QLineEdit::Normal);
    EXPECT_NE(secret->displayText(), secret->text());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), secret);
    EXPECT_EQ(secret->echoMode(), QLineEdit::Normal);
    QTest::keyClick(secret, Qt::Key_End);
    QTest::keyClick(secret, Qt::Key_Backspace);
    EXPECT_EQ(fWindow.toolkit().text(TextBox::SecretKey), "secret4");
}

TEST_F(MainWindowTest, TabWalksTheSettingsInTheirOrder) {
    showAndActivate();
    expectTabWalk({"edPrepareURL", "edCompleteURL", "edServiceID", "edMerchantUserId", "edSecretKey",
                   "edMerchantTransId", "edConfirmId", "ComboBox1"});
}

TEST_F(MainWindowTest, TabWalksTheButtonsFromLeftToRightAndOnToTheListAndTheLog) {
    showAndActivate();
    // The log takes Tab as a character, as a text view does.
    expectTabWalk({"btnLoadScenario", "btnProbes", "btnRunAll", "btnGoTest", "ListScenario", "Memo1"});
    // The strip's buttons in the order they stand.
    std::vector<int> lefts;
    for (const char* button : {"btnLoadScenario", "btnProbes", "btnRunAll", "btnGoTest"}) {
        lefts.push_back(find<QWidget>(button)->mapTo(&fWindow, QPoint(0, 0)).x());
    }
    EXPECT_TRUE(std::is_sorted(lefts.begin(), lefts.end()));
}

TEST_F(MainWindowTest, BindsEachActionToItsButton) {
    const std::vector<std::pair<const char*, const char*>> actions = {
        {"actLoadScenario", "Загрузить сценарии"},
        {"actGoTest", "Начать тест"},
        {"actReport", "Сформировать отчет"},
        {"actRunAll", "Запустить все"},
    };
    showAndActivate();
    // The window was never created, so every action ends in the error box; that is not what this test is about.
    test::MessageBoxAnswerer answerer;
    answerer.answerEvery(QMessageBox::Ok);
    const auto buttons = fWindow.findChildren<QPushButton*>();
    for (const auto& [name, caption] : actions) {
        auto* action = find<QAction>(name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text().toStdString(), caption);
        const auto button =
            std::find_if(buttons.begin(), buttons.end(), [&](QPushButton* b) { return b->text() == action->text(); });
        ASSERT_NE(button, buttons.end()) << name;
        const QSignalSpy triggered(action, &QAction::triggered);
        QTest::mouseClick(*button, Qt::LeftButton);
        EXPECT_EQ(triggered.count(), 1) << name;
    }
}

TEST_F(MainWindowTest, PlacesTheButtonsOnTheirSides) {
    showAndActivate();
    auto* load = find<QPushButton>("btnLoadScenario");
    auto* go = find<QPushButton>("btnGoTest");
    auto* report = find<QPushButton>("btnReport");
    auto* runAll = find<QPushButton>("btnRunAll");
    auto* probes = find<QPushButton>("btnProbes");
    const int middle = fWindow.width() / 2;
    const auto rightEdge = [this](QWidget* widget) { return widget->mapTo(&fWindow, QPoint(widget->width(), 0)).x(); };
    // "Начать тест" at the strip's right edge, as far right as the report button below; "Запустить все" beside it,
    // on its left in the same strip.
    EXPECT_EQ(rightEdge(go), rightEdge(report));
    EXPECT_LE(rightEdge(runAll), go->mapTo(&fWindow, QPoint(0, 0)).x());
    EXPECT_GT(runAll->mapTo(&fWindow, QPoint(0, 0)).x(), middle);
    EXPECT_EQ(runAll->mapTo(&fWindow, QPoint(0, 0)).y(), go->mapTo(&fWindow, QPoint(0, 0)).y());
    // The probes, beyond the catalogue, on the left of running them all, in the same strip and clear of loading.
    EXPECT_LE(rightEdge(probes), runAll->mapTo(&fWindow, QPoint(0, 0)).x());
    EXPECT_GE(probes->mapTo(&fWindow, QPoint(0, 0)).x(), rightEdge(load));
    EXPECT_EQ(probes->mapTo(&fWindow, QPoint(0, 0)).y(), go->mapTo(&fWindow, QPoint(0, 0)).y());
    EXPECT_LT(load->mapTo(&fWindow, QPoint(0, 0)).x(), middle);
    EXPECT_GT(go->mapTo(&fWindow, QPoint(0, 0)).x(), middle);
    EXPECT_GT(report->mapTo(&fWindow, QPoint(0, 0)).x(), middle);
    // Saving the results stands beside the report, on its left in the same strip.
    auto* save = find<QPushButton>("btnSaveResults");
    EXPECT_LE(rightEdge(save), report->mapTo(&fWindow, QPoint(0, 0)).x());
    EXPECT_EQ(save->mapTo(&fWindow, QPoint(0, 0)).y(), report->mapTo(&fWindow, QPoint(0, 0)).y());
    // The report strip lies below the log, the load strip above the list.
    EXPECT_GT(report->mapTo(&fWindow, QPoint(0, 0)).y(), find<QWidget>("Memo1")->mapTo(&fWindow, QPoint(0, 0)).y());
    EXPECT_LT(load->mapTo(&fWindow, QPoint(0, 0)).y(),
              find<QWidget>("ListScenario")->mapTo(&fWindow, QPoint(0, 0)).y());
}

TEST_F(MainWindowTest, ShowsTheStatusPanelAtItsWidth) {
    auto* panel = find<QLabel>("StatusBar1Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->parentWidget(), fWindow.statusBar());
    EXPECT_EQ(panel->width(), 150);
    fWindow.toolkit().setStatusText("Version: 1.2.3.4");
    EXPECT_EQ(panel->text().toStdString(), "Version: 1.2.3.4");
}

TEST_F(MainWindowTest, ShowsTheListAsAReportAndTheLogMonospaced) {
    auto* list = find<QTableView>("ListScenario");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    auto* log = find<QPlainTextEdit>("Memo1");
    ASSERT_NE(log, nullptr);
    // As the user sees it: every character the log writes (Latin and Russian) drawn equally wide, whatever faces
    // the machine has and whatever they say of themselves.
    const QFontMetricsF metrics(log->font());
    const std::string face = QFontInfo(log->font()).family().toStdString();
    QString characters;
    for (char16_t c = u' '; c <= u'~'; ++c) {
        characters += QChar(c);
    }
    characters += QString::fromUtf8("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя№");
    const qreal width = metrics.horizontalAdvance(QLatin1Char('M'));
    EXPECT_GT(width, 0);
    for (const QChar c : characters) {
        EXPECT_EQ(metrics.horizontalAdvance(QString(c)), width) << "'" << QString(c).toStdString() << "' in " << face;
    }
    // And a whole line as long as the same number of any one character.
    const QString line = QString::fromUtf8("2018.04.20 14:03:07|                    Неверно: tovra_trans_id");
    EXPECT_EQ(metrics.horizontalAdvance(line), metrics.horizontalAdvance(QString(line.size(), QLatin1Char('M'))))
        << face;
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(MainWindowTest, ListScrollsSidewaysByPixelsNotByWholeColumns) {
    showAndActivate();
    constexpr int columnWidth = 600;
    for (const char* title : {"ID", "Описание сценария", "Действие (Action)"}) {
        fWindow.toolkit().addColumn(title, columnWidth);
    }
    fWindow.toolkit().addRow("1", {"a", "b"});
    auto* list = find<QTableView>("ListScenario");
    ASSERT_NE(list, nullptr);
    QApplication::processEvents();
    QScrollBar* bar = list->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(list->columnViewportPosition(0), 0);
    // One press on the scroll bar's arrow.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const int moved = -list->columnViewportPosition(0);
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, columnWidth);
}

// --- the window on its screen -------------------------------------------------------------------------------------

struct FitCase {
    const char* name;
    QRect available;
    QSize minimum;
    QMargins frame;
    QSize expected; // the frame's size
};

void PrintTo(const FitCase& value, std::ostream* out) {
    *out << value.name;
}

class FittedFrameTest : public ::testing::TestWithParam<FitCase> {};

// Where a frame that fits may be placed is a rule, not a pixel: centred, to within the pixel that an odd gap leaves
// over, and on the screen. A frame longer than the screen starts at its start, so the caption stays in reach.
void expectPlaced(int start, int length, int availableStart, int availableLength) {
    if (length > availableLength) {
        EXPECT_EQ(start, availableStart);
        return;
    }
    const int before = start - availableStart;
    const int after = availableStart + availableLength - (start + length);
    EXPECT_GE(before, 0);
    EXPECT_GE(after, 0);
    EXPECT_LE(std::abs(before - after), 1) << before << " before, " << after << " after";
}

TEST_P(FittedFrameTest, KeepsTheDesignedSizeWhereItFitsAndTheFrameOnTheScreen) {
    const FitCase& c = GetParam();
    const QRect placed = fittedFrame(c.available, QSize(778, 723), c.minimum, c.frame);
    EXPECT_EQ(placed.size(), c.expected);
    {
        SCOPED_TRACE("across");
        expectPlaced(placed.left(), placed.width(), c.available.left(), c.available.width());
    }
    {
        SCOPED_TRACE("down");
        expectPlaced(placed.top(), placed.height(), c.available.top(), c.available.height());
    }
}

const QMargins kFrame(4, 30, 4, 4);

INSTANTIATE_TEST_SUITE_P(
    Screens, FittedFrameTest,
    ::testing::Values(
        // The designed 778x723 with the frame.
        FitCase{"FullHd", QRect(0, 0, 1920, 1040), QSize(500, 400), kFrame, QSize(786, 757)},
        FitCase{"BesideAnotherScreen", QRect(1920, 0, 1280, 1024), QSize(500, 400), kFrame, QSize(786, 757)},
        FitCase{"Exactly", QRect(0, 0, 786, 757), QSize(500, 400), kFrame, QSize(786, 757)},
        // The netbook's 1366x768 less a taskbar of 40: the height shrinks, the width stays.
        FitCase{"Netbook", QRect(0, 0, 1366, 728), QSize(500, 400), kFrame, QSize(786, 728)},
        FitCase{"PanelAtTheTop", QRect(0, 28, 1366, 740), QSize(500, 400), kFrame, QSize(786, 740)},
        FitCase{"NarrowAndLow", QRect(0, 0, 700, 600), QSize(500, 400), kFrame, QSize(700, 600)},
        // Smaller than the window can be: the window keeps its smallest size.
        FitCase{"TooSmall", QRect(10, 20, 400, 300), QSize(500, 400), kFrame, QSize(508, 434)},
        FitCase{"NoFrame", QRect(0, 0, 1366, 728), QSize(500, 400), QMargins(), QSize(778, 723)}),
    [](const ::testing::TestParamInfo<FitCase>& param) { return std::string(param.param.name); });

TEST_F(MainWindowTest, FitsItsFrameIntoASmallScreenWithTheReportButtonInReach) {
    QScreen* small = test::smallScreen();
    if (small == nullptr) {
        GTEST_SKIP() << "only the offscreen platform of these tests has the small screen";
    }
    fWindow.placeOnScreen(small);
    showAndActivate();
    const QRect available = small->availableGeometry();
    ASSERT_LT(available.height(), 723);
    EXPECT_TRUE(available.contains(fWindow.frameGeometry())) << fWindow.frameGeometry().y();
    EXPECT_LT(fWindow.height(), 723);
    EXPECT_EQ(fWindow.width(), std::max(778, fWindow.minimumSizeHint().width()));
    auto* report = find<QPushButton>("btnReport");
    const QRect button(report->mapToGlobal(QPoint(0, 0)), report->size());
    EXPECT_TRUE(available.contains(button));
    EXPECT_TRUE(report->isVisible());
}

TEST_F(MainWindowTest, OpensAtItsDesignedSizeWithinTheScreenWhereItFits) {
    showAndActivate();
    const QRect available = fWindow.screen()->availableGeometry();
    EXPECT_EQ(fWindow.size(), QSize(778, 723).expandedTo(fWindow.minimumSizeHint()));
    EXPECT_TRUE(available.contains(fWindow.frameGeometry()));
}

} // namespace
} // namespace tovra
