// The window's behaviour that needs no catalogue: start-up without one, the activity log, the settings check,
// the choice check and the close question on an empty catalogue.
#include "tests/support/WindowFixture.h"

#include "tests/support/CaseName.h"

#include <gmock/gmock.h>

namespace tovra::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using WindowStartTest = WindowFixture;

TEST_F(WindowStartTest, OpensWithTheDownloadErrorWhenNoCatalogueComes) {
    toolkit.chooserEntries = {"left from before"};
    toolkit.chooser = 0;
    create();

    EXPECT_THAT(toolkit.log, ElementsAre(fixedStamp + "|Загрузка списка сценариев",
                                         fixedStamp + "|Ошибка при загрузке списка сценариев"));
    EXPECT_EQ(toolkit.columns, expectedColumns());
    EXPECT_THAT(toolkit.measuredFonts, ElementsAre("Verdana"));
    EXPECT_THAT(toolkit.rows, IsEmpty());
    // The chooser is not touched by a failed load.
    EXPECT_THAT(toolkit.chooserEntries, ElementsAre("left from before"));
    EXPECT_EQ(toolkit.chooser, 0);
    EXPECT_THAT(toolkit.errors, IsEmpty());
    EXPECT_EQ(toolkit.status, "Version: 0.0.0.0");
    EXPECT_FALSE(window->registered());
    EXPECT_THAT(window->scenarioList().items, IsEmpty());
}

TEST_F(WindowStartTest, ColumnWidthsFollowTheMeasuredHeight) {
    toolkit.height = 20;
    create();
    std::vector<int> widths;
    for (const auto& column : toolkit.columns) {
        widths.push_back(column.width);
    }
    EXPECT_THAT(widths, ElementsAre(40, 190, 240, 240, 360, 300, 280, 320, 100));
}

TEST_F(WindowStartTest, ShowsTheVersionOfTheRunningProgram) {
    WindowSettings windowSettings = settings();
    windowSettings.programPath.clear(); // as the program runs: the system names the file
    create(std::move(windowSettings));
    EXPECT_EQ(toolkit.status, "Version: " TOVRA_TEST_PROJECT_VERSION);
}

TEST_F(WindowStartTest, AnEmptyLogTextGivesTheStampAlone) {
    TfrmTOVRAAPI& form = create();
    toolkit.log.clear();
    form.AddLog("");
    form.AddLog("Текст | с чертой");
    EXPECT_THAT(toolkit.log, ElementsAre(fixedStamp + "|", fixedStamp + "|Текст | с чертой"));
}

TEST_F(WindowStartTest, AllEmptyBoxesGiveSixLinesAndNothingElse) {
    TfrmTOVRAAPI& form = create();
    const std::size_t before = toolkit.log.size();
    form.invoke(TfrmTOVRAAPI::Action::GoTest);
    EXPECT_THAT(toolkit.logTexts(before),
                ElementsAre("Укажите Prepare URL", "Укажите Complete URL", "Укажите SERVICE ID",
                            "Укажите MERCHANT TRANS ID", "Укажите SECRET KEY", "Укажите MERCHANT USER ID"));
    EXPECT_EQ(toolkit.chooserFocusCount, 0);
    EXPECT_THAT(toolkit.errors, IsEmpty());
}

struct EmptyBoxCase {
    const char* name;
    TextBox box;
    const char* line;
};

void PrintTo(const EmptyBoxCase& c, std::ostream* os) {
    *os << c.name;
}

class CheckFieldTest : public WindowFixture, public ::testing::WithParamInterface<EmptyBoxCase> {};

TEST_P(CheckFieldTest, OneEmptyBoxGivesItsOwnLineAndStopsTheRun) {
    TfrmTOVRAAPI& form = create();
    toolkit.fillSettings(" ", " ", " ", " ", " ", " "); // blanks count as filled
    toolkit.boxes[GetParam().box].clear();
    const std::size_t before = toolkit.log.size();
    form.invoke(TfrmTOVRAAPI::Action::GoTest);
    EXPECT_THAT(toolkit.logTexts(before), ElementsAre(GetParam().line));
    EXPECT_FALSE(form.CheckField(GetParam().box));
    EXPECT_TRUE(form.CheckField(TextBox::SecretKey == GetParam().box ? TextBox::ServiceID : TextBox::SecretKey));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, CheckFieldTest,
    ::testing::Values(EmptyBoxCase{"PrepareURL", TextBox::PrepareURL, "Укажите Prepare URL"},
                      EmptyBoxCase{"CompleteURL", TextBox::CompleteURL, "Укажите Complete URL"},
                      EmptyBoxCase{"ServiceID", TextBox::ServiceID, "Укажите SERVICE ID"},
                      EmptyBoxCase{"MerchantUserId", TextBox::MerchantUserId, "Укажите MERCHANT USER ID"},
                      EmptyBoxCase{"SecretKey", TextBox::SecretKey, "Укажите SECRET KEY"},
                      EmptyBoxCase{"MerchantTransId", TextBox::MerchantTransId, "Укажите MERCHANT TRANS ID"}),
    CaseName());

TEST_F(WindowStartTest, ARunWithoutAChoiceAsksForOne) {
    TfrmTOVRAAPI& form = create();
    toolkit.fillSettings("p", "c", "s", "u", "k", "t");
    // Nothing chosen (or a typed text that is no entry), and a position left over from an earlier catalogue.
    for (const std::optional<int> position : {std::optional<int>(), std::optional<int>(0)}) {
        toolkit.chooser = position;
        const std::size_t before = toolkit.log.size();
        const int focusBefore = toolkit.chooserFocusCount;
        form.invoke(TfrmTOVRAAPI::Action::GoTest);
        EXPECT_THAT(toolkit.logTexts(before), ElementsAre("Выберите сценарий для продолжения"));
        EXPECT_EQ(toolkit.chooserFocusCount, focusBefore + 1);
    }
    EXPECT_THAT(toolkit.errors, IsEmpty());
    EXPECT_FALSE(toolkit.selectedRow.has_value());
}

TEST_F(WindowStartTest, AnEmptyCatalogueHasNothingToReport) {
    TfrmTOVRAAPI& form = create();
    toolkit.fillSettings("p", "c", "s", "u", "k", "t");
    const std::size_t before = toolkit.log.size();

    EXPECT_TRUE(form.FormCloseQuery()); // no question: the fake fails the test on an unexpected one
    form.invoke(TfrmTOVRAAPI::Action::Report);

    EXPECT_THAT(toolkit.logTexts(before),
                ElementsAre("Из 0 сценариев выполнено 0. Необходимо выполнить все сценарии!"));
    EXPECT_THAT(toolkit.questions, IsEmpty());
    EXPECT_THAT(toolkit.notices, IsEmpty());
    EXPECT_THAT(toolkit.errors, IsEmpty());
    EXPECT_FALSE(form.registered());
}

TEST(WindowWithoutCreationTest, AnActionBeforeCreationIsAnErrorInTheBox) {
    FakeToolkit toolkit;
    WindowSettings windowSettings;
    windowSettings.clock = [] { return fixedNow(); };
    TfrmTOVRAAPI form(toolkit, windowSettings);
    toolkit.fillSettings("p", "c", "s", "u", "k", "t");
    form.invoke(TfrmTOVRAAPI::Action::LoadScenario);
    ASSERT_EQ(toolkit.errors.size(), 1u);
    EXPECT_EQ(toolkit.errors[0], "The window has not been set up: its creation failed");
}

} // namespace
} // namespace tovra::test
