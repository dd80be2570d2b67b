// The probes' settings dialog: what it shows, what it gives, and the orders it reads.
#include "app/ProbeDialog.h"
#include "tests/support/CaseName.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <string>
#include <vector>

namespace tovra {
namespace {

using namespace std::chrono_literals;

struct OrdersCase {
    const char* name;
    const char* text;
    std::vector<std::pair<std::string, std::string>> orders; // merchant_trans_id, amount
    const char* error;                                       // empty when every line is taken
};

void PrintTo(const OrdersCase& c, std::ostream* out) {
    *out << c.name;
}

class ProbeOrdersTest : public ::testing::TestWithParam<OrdersCase> {};

TEST_P(ProbeOrdersTest, ReadsOneOrderALineOrNamesTheWrongLine) {
    const OrdersCase& c = GetParam();
    const ProbeOrdersParse parsed = parseProbeOrders(QString::fromUtf8(c.text));
    EXPECT_EQ(parsed.error.toStdString(), c.error);
    std::vector<std::pair<std::string, std::string>> orders;
    for (const ProbeOrder& order : parsed.orders) {
        orders.emplace_back(order.merchantTransId, order.amount);
    }
    if (parsed.error.isEmpty()) {
        EXPECT_EQ(orders, c.orders);
    }
}

const OrdersCase kOrders[] = {
    {"NothingIsTheCataloguesOrder", "", {}, ""},
    {"BlankLinesOnly", "  \n\t\n", {}, ""},
    {"IdAlone", "ORDER-1", {{"ORDER-1", ""}}, ""},
    {"IdsAndAmountsBetweenBlanks",
     "  X-1   100\n\nY-2\t27500.50  \nZ 0.5\n",
     {{"X-1", "100"}, {"Y-2", "27500.50"}, {"Z", "0.5"}},
     ""},
    {"CommaInTheAmount",
     "X-1 100\nY-2 1,50",
     {},
     "Строка 2: сумма «1,50» не число с не более чем двумя знаками после точки"},
    {"ThreeDecimals", "X-1 100.001", {}, "Строка 1: сумма «100.001» не число с не более чем двумя знаками после точки"},
    {"NegativeAmount", "X-1 -5", {}, "Строка 1: сумма «-5» не число с не более чем двумя знаками после точки"},
    {"ThreeWords", "\nX-1 100 RUB", {}, "Строка 2: ожидается merchant_trans_id и, через пробел, сумма"},
};

INSTANTIATE_TEST_SUITE_P(Texts, ProbeOrdersTest, ::testing::ValuesIn(kOrders), test::CaseName());

template <typename Widget> Widget& child(QWidget& parent, const char* name) {
    auto* widget = parent.findChild<Widget*>(QString::fromUtf8(name));
    if (widget == nullptr) {
        throw std::runtime_error(std::string("no control ") + name);
    }
    return *widget;
}

TEST(ProbeDialogTest, ShowsTheSettingsItWasGivenAndGivesThemBack) {
    ProbeSettings initial;
    initial.probes = {ProbeKind::Retry, ProbeKind::Latency};
    initial.raceCount = 25;
    initial.deadline = 1500ms;
    initial.orders = {{"X-1", "100"}, {"Y-2", ""}};
    ProbeDialog dialog(initial);

    EXPECT_EQ(child<QLabel>(dialog, "lblProbeWarning").text().toStdString(),
              "Пробы создают дополнительные платежи: запускайте их только на тестовом сервере, не на рабочем");
    for (const ProbeKind kind : everyProbe()) {
        const std::string name = "chkProbe_" + std::string(probeName(kind));
        auto& box = child<QCheckBox>(dialog, name.c_str());
        EXPECT_EQ(box.isChecked(), kind == ProbeKind::Retry || kind == ProbeKind::Latency) << name;
        EXPECT_EQ(box.text().toStdString().rfind(std::string(probeName(kind)), 0), 0u)
            << "named as the runner names it";
    }
    EXPECT_EQ(child<QSpinBox>(dialog, "spinRaceCount").value(), 25);
    EXPECT_DOUBLE_EQ(child<QDoubleSpinBox>(dialog, "spinProbeDeadline").value(), 1.5);

    const ProbeSettings given = dialog.settings();
    EXPECT_EQ(given.probes, initial.probes);
    EXPECT_EQ(given.raceCount, 25u);
    EXPECT_EQ(given.deadline, 1500ms);
    ASSERT_EQ(given.orders.size(), 2u);
    EXPECT_EQ(given.orders[0].merchantTransId, "X-1");
    EXPECT_EQ(given.orders[0].amount, "100");
    EXPECT_EQ(given.orders[1].merchantTransId, "Y-2");
    EXPECT_EQ(given.orders[1].amount, "");
}

TEST(ProbeDialogTest, TakesOnlyCountsAndDeadlinesTheProbesAccept) {
    ProbeSettings initial;
    initial.raceCount = 5000; // beyond what the race takes
    ProbeDialog dialog(initial);
    auto& count = child<QSpinBox>(dialog, "spinRaceCount");
    auto& deadline = child<QDoubleSpinBox>(dialog, "spinProbeDeadline");
    EXPECT_EQ(count.value(), 1000);
    count.setValue(0);
    deadline.setValue(0);
    const ProbeSettings given = dialog.settings();
    EXPECT_EQ(given.raceCount, 1u);
    EXPECT_GT(given.deadline.count(), 0);
    EXPECT_EQ(given.probes, everyProbe());
}

TEST(ProbeDialogTest, StartsNothingWithNoProbeChosenOrAnOrderItCannotRead) {
    ProbeDialog dialog(ProbeSettings{});
    dialog.show();
    auto& start = child<QPushButton>(dialog, "btnProbesStart");
    EXPECT_TRUE(start.isEnabled());
    for (const ProbeKind kind : everyProbe()) {
        child<QCheckBox>(dialog, ("chkProbe_" + std::string(probeName(kind))).c_str()).setChecked(false);
    }
    EXPECT_FALSE(start.isEnabled());
    child<QCheckBox>(dialog, "chkProbe_tamper").setChecked(true);
    EXPECT_TRUE(start.isEnabled());

    child<QPlainTextEdit>(dialog, "edProbeOrders").setPlainText(QStringLiteral("X-1 1,50"));
    QTest::mouseClick(&start, Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    const auto& error = child<QLabel>(dialog, "lblProbeError");
    EXPECT_TRUE(error.isVisible());
    EXPECT_NE(error.text().indexOf(QStringLiteral("1,50")), -1);

    child<QPlainTextEdit>(dialog, "edProbeOrders").setPlainText(QStringLiteral("X-1 1.50"));
    QTest::mouseClick(&start, Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.settings().probes, std::vector<ProbeKind>{ProbeKind::Tamper});
}

} // namespace
} // namespace tovra
