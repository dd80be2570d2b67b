// The window's actions pressed through its buttons, against the sandbox's payment system and reference merchant.
#include "app/DiagnosisDialog.h"
#include "app/MainWindow.h"
#include "app/ProbeDialog.h"
#include "app/ProbeResultsDialog.h"
#include "sandbox/PaymentSystem.h"
#include "sandbox/ReferenceMerchant.h"
#include "sandbox/SandboxCatalogue.h"
#include "tests/app/DialogDriver.h"
#include "tests/app/ListCells.h"
#include "tests/app/MessageBoxAnswerer.h"
#include "tests/app/Typing.h"
#include "tests/support/KeyFiles.h"
#include "tests/support/Gate.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/PaymentSystemProbe.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBrush>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace tovra {
namespace {

using namespace std::chrono_literals;

// What the user types; the merchant is set up for the same account.
const sandbox::SandboxAccount kAccount{
    .serviceId = "55", .merchantUserId = "9", .secretKey = "secret", .orderIdBase = "77"};

// Both steps pay the one order "77A" in one payment system transaction, as the merchant's order book has it.
TTovrAPIScenario scenario(int id, const std::string& name, const std::string& action, int successor) {
    TTovrAPIScenario result;
    result.scenario_id = id;
    result.scenario_name = name;
    result.scenario_desc = "Описание " + name;
    result.req_tovra_trans_id = "1001";
    result.req_amount = "500";
    result.req_merchant_trans_id = "A";
    result.req_merchant_prepare_id = action == "1" ? "%s" : "";
    result.req_action = action;
    result.req_error = "0";
    result.req_error_note = "Success";
    result.req_tovra_paydoc_id = "77";
    result.rep_error = "0";
    result.sc_goto = successor;
    return result;
}

TTovraScenarioList prepareAndComplete(std::string version) {
    TTovraScenarioList list;
    list.version = std::move(version);
    list.items = {scenario(1, "Prepare заказа", "0", 2), scenario(2, "Complete заказа", "1", 0)};
    return list;
}

sandbox::PaymentSystemSettings paymentSystemSettings(const test::KeyFiles& keys) {
    sandbox::PaymentSystemSettings settings;
    settings.privateKeyFile = keys.privateKey;
    settings.catalogue = prepareAndComplete("7");
    return settings;
}

sandbox::ReferenceMerchantSettings merchantSettings() {
    auto settings = sandbox::sandboxMerchantSettings(kAccount);
    settings.orders = {{.suffix = "A", .amount = "500"}};
    return settings;
}

class WindowActionsTest : public ::testing::Test {
protected:
    WindowActionsTest() {
        paymentSystem.start();
        merchant.start();

        // A merchant that takes the call and then says nothing until the test ends.
        auto silent = [this](const httplib::Request&, httplib::Response&) {
            ++silentMerchantCalls;
            merchantGate.wait();
        };
        silentMerchant.server().Post("/prepare", silent);
        silentMerchant.server().Post("/complete", silent);
        silentMerchant.start();
    }

    ~WindowActionsTest() override {
        merchantGate.open();
        window.reset();
    }

    WindowSettings settings() const {
        WindowSettings result;
        result.publicKeyPath = keys.publicKey;
        result.requester.catalogueUrl = paymentSystem.catalogueUrl();
        result.requester.logDirectory = dir.path();
        result.requester.connectTimeout = 5s;
        result.requester.exchangeTimeout = 20s;
        return result;
    }

    MainWindow& open(WindowSettings windowSettings) {
        window = std::make_unique<MainWindow>(std::move(windowSettings));
        window->formCreate();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }
    MainWindow& open() { return open(settings()); }

    template <typename Widget> Widget& find(const char* name) {
        auto* widget = window->findChild<Widget*>(QString::fromUtf8(name));
        if (widget == nullptr) {
            throw std::runtime_error(std::string("no control ") + name);
        }
        return *widget;
    }

    void fillSettings(const std::string& prepareUrl, const std::string& completeUrl) {
        find<QLineEdit>("edPrepareURL").setText(QString::fromStdString(prepareUrl));
        find<QLineEdit>("edCompleteURL").setText(QString::fromStdString(completeUrl));
        find<QLineEdit>("edServiceID").setText(QString::fromStdString(kAccount.serviceId));
        find<QLineEdit>("edMerchantUserId").setText(QString::fromStdString(kAccount.merchantUserId));
        find<QLineEdit>("edSecretKey").setText(QString::fromStdString(kAccount.secretKey));
        find<QLineEdit>("edMerchantTransId").setText(QString::fromStdString(kAccount.orderIdBase));
    }
    void fillSettings() { fillSettings(merchant.prepareUrl(), merchant.completeUrl()); }

    void press(const char* button) { QTest::mouseClick(&find<QPushButton>(button), Qt::LeftButton); }

    // The log's lines without their time stamps.
    std::vector<std::string> logTexts() {
        std::vector<std::string> texts;
        const QTextDocument* document = find<QPlainTextEdit>("Memo1").document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QString line = block.text();
            const auto bar = line.indexOf(QLatin1Char('|'));
            texts.push_back((bar < 0 ? line : line.mid(bar + 1)).toStdString());
        }
        return texts;
    }
    bool logHas(const std::string& text) { return logCount(text) > 0; }
    std::ptrdiff_t logCount(const std::string& text) {
        const auto texts = logTexts();
        return std::count(texts.begin(), texts.end(), text);
    }

    std::vector<std::string> statuses() {
        std::vector<std::string> result;
        auto& list = find<QTableView>("ListScenario");
        for (int row = 0; row < list.model()->rowCount(); ++row) {
            result.push_back(test::cellText(list, row, 1).value_or("(no cell)"));
        }
        return result;
    }

    test::TempDir dir;
    test::KeyFiles keys = test::writeKeyFiles(dir);
    sandbox::PaymentSystem paymentSystem{paymentSystemSettings(keys)};
    sandbox::ReferenceMerchant merchant{merchantSettings()};
    test::Gate
        merchantGate; // outlives the silent merchant, whose held request still waits on it while the server stops
    std::atomic<int> silentMerchantCalls = 0; // counted on arrival: the server records a request only once answered
    test::LoopbackServer silentMerchant;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowActionsTest, OpensWithTheCatalogueListedAndChosen) {
    open();
    auto& list = find<QTableView>("ListScenario");
    const int h = window->toolkit().textHeight("Verdana", "Wj");
    const std::vector<std::pair<std::string, int>> columns = {
        {"ID", 2 * h},
        {"Статус теста", 12 * h - 50},
        {"Описание сценария", 17 * h - 100},
        {"Действие (Action)", 17 * h - 100},
        {"Отправляемый код ошибки", 23 * h - 100},
        {"Ожидаемый код ошибки", 20 * h - 100},
        {"Перейти на сценарий", 19 * h - 100},
        {"ID платежа в системе TOVRA", 26 * h - 200},
        {"Сумма", 5 * h},
    };
    ASSERT_EQ(list.model()->columnCount(), static_cast<int>(columns.size()));
    for (int column = 0; column < list.model()->columnCount(); ++column) {
        EXPECT_EQ(test::columnTitle(list, column), columns[column].first);
        EXPECT_EQ(list.columnWidth(column), std::max(columns[column].second, 0)) << columns[column].first;
    }
    ASSERT_EQ(list.model()->rowCount(), 2);
    const std::vector<std::string> first = {
        "1", "Не пройден", "Описание Prepare заказа", "Prepare", "0", "0", "Авто переход на: 2", "1001", "500"};
    for (int column = 0; column < 9; ++column) {
        EXPECT_EQ(test::cellText(list, 0, column), first[static_cast<std::size_t>(column)]);
    }
    EXPECT_EQ(test::cellText(list, 1, 3), "Complete");
    EXPECT_EQ(test::cellText(list, 1, 6), "");

    auto& chooser = find<QComboBox>("ComboBox1");
    ASSERT_EQ(chooser.count(), 2);
    EXPECT_EQ(chooser.itemText(1).toStdString(), "Complete заказа");
    EXPECT_EQ(chooser.currentIndex(), 0);

    EXPECT_TRUE(logHas("Загрузка списка сценариев"));
    EXPECT_TRUE(logHas("Загружено сценариев:2"));
    EXPECT_TRUE(logHas("Версия: 7"));
    EXPECT_TRUE(logHas("Проверка подписи прошла успешно"));
    EXPECT_EQ(find<QLabel>("StatusBar1Panel").text().left(9).toStdString(), "Version: ");
}

TEST_F(WindowActionsTest, ReloadButtonFetchesTheCatalogueAgain) {
    open();
    const auto loads = logCount("Загрузка списка сценариев");
    // A newer catalogue on the server shows that the press fetched it anew rather than reusing the first one.
    paymentSystem.setCatalogue(prepareAndComplete("8"));
    window->toolkit().setSubItem(0, 0, "changed");
    press("btnLoadScenario");
    EXPECT_EQ(logCount("Загрузка списка сценариев"), loads + 1);
    EXPECT_TRUE(logHas("Версия: 8"));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Не пройден", "Не пройден"}));
}

TEST_F(WindowActionsTest, AMalformedCatalogueEndsInTheErrorBoxAndTheWindowStaysUsable) {
    open();
    // A scenario without its "goto" cannot be read.
    sandbox::PaymentSystemProbe::serveCatalogueBody(
        paymentSystem, "<?xml version=\"1.0\"?><root><version>8</version><scenario><scenario_id>1</scenario_id>"
                       "</scenario></root>");
    test::MessageBoxAnswerer answerer;
    answerer.arm(QMessageBox::Ok);
    press("btnLoadScenario");
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].icon, QMessageBox::Critical);
    EXPECT_FALSE(answerer.seen()[0].text.isEmpty());
    EXPECT_TRUE(answerer.seen()[0].hasOwner);
    EXPECT_EQ(logTexts().back(), "Загрузка списка сценариев");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The earlier catalogue still drives the chooser, and the next press works as ever.
    EXPECT_EQ(find<QComboBox>("ComboBox1").count(), 2);
    press("btnGoTest");
    EXPECT_TRUE(logHas("Укажите Prepare URL"));
}

TEST_F(WindowActionsTest, AFailedLoadSaysWhyInTheStatusBarBesideTheVersion) {
    open();
    sandbox::PaymentSystemProbe::serveCatalogueBody(paymentSystem, "<html>Service unavailable</html");
    press("btnLoadScenario");
    EXPECT_EQ(logTexts().back(), "Ошибка при загрузке списка сценариев");
    const auto& note = find<QLabel>("StatusBar1Note");
    const std::string expected =
        "Ошибка при загрузке списка сценариев: not XML: Error parsing end element tag at line 1, column 31 "
        "(offset 30); it begins \"<html>Service unavailable</html\"";
    EXPECT_EQ(note.text().toStdString(), expected);
    EXPECT_EQ(note.toolTip().toStdString(), expected);
    EXPECT_EQ(note.textFormat(), Qt::PlainText);
    EXPECT_TRUE(note.isVisible());
    EXPECT_EQ(find<QLabel>("StatusBar1Panel").text().left(9).toStdString(), "Version: ");

    paymentSystem.setCatalogue(prepareAndComplete("8"));
    press("btnLoadScenario");
    EXPECT_TRUE(logHas("Версия: 8"));
    EXPECT_EQ(note.text().toStdString(), "");
}

TEST_F(WindowActionsTest, StartTestRunsTheChainAgainstTheMerchant) {
    open();
    fillSettings();
    press("btnGoTest");

    // Two calls, the Prepare to the Prepare address and then the Complete to the Complete address: the merchant
    // refuses an action at the other endpoint, and completes only a payment it prepared.
    EXPECT_EQ(logCount("Отправка запроса: >->->->->->->->"), 2);
    const auto texts = logTexts();
    const auto prepare = std::find(texts.begin(), texts.end(), "Prepare Url=" + merchant.prepareUrl());
    const auto complete = std::find(texts.begin(), texts.end(), "Complite Url=" + merchant.completeUrl());
    ASSERT_NE(prepare, texts.end());
    ASSERT_NE(complete, texts.end());
    EXPECT_LT(prepare, complete);
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Выполнено", "Выполнено"}));
    // The id the merchant's Prepare issued is shown and went on with the Complete.
    const std::string prepareId = find<QLineEdit>("edConfirmId").text().toStdString();
    EXPECT_FALSE(prepareId.empty());
    EXPECT_TRUE(logHas("Выбран сценарий Prepare заказа"));
    EXPECT_TRUE(logHas("Сценарий завершен УСПЕШНО переход к следующему сценарию"));
    EXPECT_TRUE(logHas("merchant_prepare_id=" + prepareId));
    EXPECT_EQ(logTexts().back(), "********************");
    // The newest line is in view.
    auto* bar = find<QPlainTextEdit>("Memo1").verticalScrollBar();
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(WindowActionsTest, RunAllPassesEverySandboxScenarioAgainstTheReferenceMerchant) {
    const sandbox::SandboxAccount account;
    sandbox::ReferenceMerchant reference{sandbox::sandboxMerchantSettings(account)};
    reference.start();
    paymentSystem.setCatalogue(sandbox::sandboxCatalogue());
    open();
    find<QLineEdit>("edPrepareURL").setText(QString::fromStdString(reference.prepareUrl()));
    find<QLineEdit>("edCompleteURL").setText(QString::fromStdString(reference.completeUrl()));
    find<QLineEdit>("edServiceID").setText(QString::fromStdString(account.serviceId));
    find<QLineEdit>("edMerchantUserId").setText(QString::fromStdString(account.merchantUserId));
    find<QLineEdit>("edSecretKey").setText(QString::fromStdString(account.secretKey));
    find<QLineEdit>("edMerchantTransId").setText(QString::fromStdString(account.orderIdBase));
    ASSERT_EQ(statuses().size(), sandbox::sandboxCatalogue().items.size());

    press("btnRunAll");

    EXPECT_EQ(statuses(), std::vector<std::string>(sandbox::sandboxCatalogue().items.size(), "Выполнено"));
    EXPECT_EQ(logCount("Отправка запроса: >->->->->->->->"),
              static_cast<std::ptrdiff_t>(sandbox::sandboxCatalogue().items.size()));
    EXPECT_FALSE(logHas("Сценарий завершен НЕУСПЕШНО"));
    EXPECT_FALSE(window->busy());
    // The window goes before the merchant it holds a connection to.
    window.reset();
}

TEST_F(WindowActionsTest, StartTestRunsTheScenarioWhoseNameIsTypedWithoutEnter) {
    open();
    fillSettings();
    auto& chooser = find<QComboBox>("ComboBox1");
    ASSERT_EQ(chooser.currentIndex(), 0);
    chooser.lineEdit()->selectAll();
    test::typeText(chooser.lineEdit(), QString::fromUtf8("Complete заказа"));
    press("btnGoTest");
    EXPECT_FALSE(logHas("Выберите сценарий для продолжения"));
    EXPECT_TRUE(logHas("Выбран сценарий Complete заказа"));
    EXPECT_FALSE(logHas("Выбран сценарий Prepare заказа"));
    EXPECT_TRUE(logHas("Complite Url=" + merchant.completeUrl()));
}

TEST_F(WindowActionsTest, StartTestWithEmptyBoxesOnlyLogs) {
    open();
    press("btnGoTest");
    EXPECT_FALSE(logHas("Отправка запроса: >->->->->->->->"));
    EXPECT_TRUE(logHas("Укажите Prepare URL"));
    EXPECT_TRUE(logHas("Укажите MERCHANT USER ID"));
}

TEST_F(WindowActionsTest, StaysPaintedButDeafWhileAMerchantNeverAnswers) {
    WindowSettings slow = settings();
    slow.requester.exchangeTimeout = 1500ms;
    open(slow);
    fillSettings(silentMerchant.url("/prepare"), silentMerchant.url("/complete"));
    // Were the reload pressed during the wait obeyed, it would fetch this newer catalogue.
    paymentSystem.setCatalogue(prepareAndComplete("8"));
    const auto loads = logCount("Загрузка списка сценариев");

    int ticks = 0;
    bool waitCursor = true;
    bool closed = false;
    bool logShownWhileWaiting = false;
    QTimer during;
    during.setInterval(50);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (silentMerchantCalls == 0) {
            return; // not waiting yet
        }
        ++ticks;
        const QCursor* cursor = QGuiApplication::overrideCursor();
        waitCursor = waitCursor && cursor != nullptr && cursor->shape() == Qt::WaitCursor;
        logShownWhileWaiting = logShownWhileWaiting || logHas("Отправка запроса: >->->->->->->->");
        // The user tries to reload and to close the window meanwhile.
        QTest::mouseClick(&find<QPushButton>("btnLoadScenario"), Qt::LeftButton);
        closed = closed || window->close();
    });
    during.start();
    press("btnGoTest");
    during.stop();

    EXPECT_GT(ticks, 3); // the event loop ran all through the wait
    EXPECT_TRUE(waitCursor);
    EXPECT_TRUE(logShownWhileWaiting);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(logCount("Загрузка списка сценариев"), loads);
    EXPECT_FALSE(logHas("Версия: 8"));
    EXPECT_EQ(silentMerchantCalls, 1);
    EXPECT_TRUE(logHas("Сценарий завершен НЕУСПЕШНО"));
    EXPECT_EQ(statuses(), (std::vector<std::string>{"Не пройден", "Не пройден"}));
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(WindowActionsTest, ClosingAfterEveryScenarioPassedAsksAndNoCloses) {
    open();
    fillSettings();
    press("btnGoTest");
    ASSERT_EQ(statuses(), (std::vector<std::string>{"Выполнено", "Выполнено"}));

    test::MessageBoxAnswerer answerer;
    answerer.arm(QMessageBox::No);
    EXPECT_TRUE(window->close());
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title.toStdString(), "Тестирование завершено");
    EXPECT_EQ(answerer.seen()[0].text.toStdString(), "Все тесты успешно пройдены! Хотите отправить отчет?");
    EXPECT_TRUE(paymentSystem.reports().empty());
}

TEST_F(WindowActionsTest, ClosingAfterEveryScenarioPassedAndYesSendsTheReportAndStaysOpen) {
    open();
    fillSettings();
    press("btnGoTest");

    test::MessageBoxAnswerer answerer;
    answerer.arm(QMessageBox::Yes);
    answerer.arm(QMessageBox::Ok);
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    const auto reports = paymentSystem.reports();
    ASSERT_EQ(reports.size(), 1u);
    // What the payment system decrypted is what was typed.
    EXPECT_EQ(reports[0].url_prepare, merchant.prepareUrl());
    EXPECT_EQ(reports[0].url_complete, merchant.completeUrl());
    EXPECT_EQ(reports[0].service_id, kAccount.serviceId);
    EXPECT_EQ(reports[0].merchant_user_id, kAccount.merchantUserId);
    EXPECT_TRUE(reports[0].signMatches);
    ASSERT_EQ(reports[0].register_status, "0");
    ASSERT_EQ(answerer.seen().size(), 2u);
    EXPECT_EQ(answerer.seen()[1].title.toStdString(), "Регистрация завершена!");
    EXPECT_EQ(answerer.seen()[1].icon, QMessageBox::Information);
    EXPECT_TRUE(logHas("Статус регистрации отчета:" + reports[0].register_message));

    // Registered: the next close asks nothing.
    EXPECT_TRUE(window->close());
    EXPECT_EQ(answerer.seen().size(), 2u);
}

TEST_F(WindowActionsTest, ClosingWithScenariosNotPassedClosesAtOnce) {
    open();
    test::MessageBoxAnswerer answerer;
    answerer.answerEvery(QMessageBox::No);
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(answerer.seen().empty());
}

TEST_F(WindowActionsTest, ReportButtonRefusesUntilEveryScenarioPassed) {
    open();
    fillSettings();
    press("btnReport");
    EXPECT_TRUE(paymentSystem.reports().empty());
    EXPECT_TRUE(logHas("Из 2 сценариев выполнено 0. Необходимо выполнить все сценарии!"));
}

// Chooses race and latency in the probes' dialog, three copies, and the order given.
void chooseRaceAndLatency(ProbeDialog& dialog) {
    for (const ProbeKind kind : everyProbe()) {
        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("chkProbe_") + QString::fromUtf8(probeName(kind)));
        ASSERT_NE(box, nullptr);
        box->setChecked(kind == ProbeKind::Race || kind == ProbeKind::Latency);
    }
    dialog.findChild<QSpinBox*>(QStringLiteral("spinRaceCount"))->setValue(3);
    dialog.findChild<QPlainTextEdit*>(QStringLiteral("edProbeOrders"))->setPlainText(QStringLiteral("77A 500"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnProbesStart")), Qt::LeftButton);
}

TEST_F(WindowActionsTest, ProbesRunWithWhatTheirDialogChoseAndLeaveTheCatalogueAlone) {
    open();
    fillSettings();
    press("btnGoTest");
    const std::vector<std::string> before = statuses();
    ASSERT_EQ(before, (std::vector<std::string>{"Выполнено", "Выполнено"}));

    test::DialogDriver<ProbeDialog> driver(chooseRaceAndLatency);
    // Once they have run, the results show in a dialog of their own.
    std::vector<std::string> shownRows;
    std::string shownText;
    test::DialogDriver<ProbeResultsDialog> shown([&](ProbeResultsDialog& dialog) {
        const auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tblProbeResults"));
        for (int row = 0; row < table->rowCount(); ++row) {
            shownRows.push_back(table->item(row, 0)->text().toStdString() + " " +
                                table->item(row, 1)->text().toStdString());
        }
        shownText = dialog.findChild<QPlainTextEdit*>(QStringLiteral("edProbeResult"))->toPlainText().toStdString();
        dialog.reject();
    });
    press("btnProbes");

    ASSERT_TRUE(driver.ran());
    ASSERT_TRUE(shown.ran());
    EXPECT_EQ(shownRows, (std::vector<std::string>{"race пройдена", "latency пройдена"}));
    EXPECT_NE(shownText.find("Проба race пройдена: "), std::string::npos) << shownText;
    EXPECT_NE(shownText.find("POST " + merchant.completeUrl()), std::string::npos) << shownText;
    EXPECT_EQ(shownText.find(kAccount.secretKey + "\n"), std::string::npos);
    EXPECT_TRUE(logHas("Пробы: race, latency"));
    EXPECT_TRUE(
        logHas("Пробы создают дополнительные платежи: запускайте их только на тестовом сервере, не на рабочем"));
    EXPECT_TRUE(logHas("Проба race: 3 одновременных Complete одного платежа"));
    EXPECT_TRUE(logHas("Пробы завершены: пройдено 2, не пройдено 0, неприменимо 0"));
    const std::vector<ProbeResult>& results = window->form().probeResults();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].kind, ProbeKind::Race);
    EXPECT_EQ(results[0].verdict, ProbeResult::Verdict::Passed) << results[0].reason.english;
    EXPECT_EQ(results[0].order.merchantTransId, "77A");
    EXPECT_EQ(results[0].steps.size(), 4u); // the Prepare and the three copies
    EXPECT_EQ(results[1].kind, ProbeKind::Latency);
    // The probes judge nothing of the catalogue, and the window is free again.
    EXPECT_EQ(statuses(), before);
    EXPECT_FALSE(window->busy());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // The dialog opens again with the last choice; cancelled, it runs nothing.
    ProbeSettings reopened;
    test::DialogDriver<ProbeDialog> cancel([&](ProbeDialog& dialog) {
        reopened = dialog.settings();
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnProbesCancel")), Qt::LeftButton);
    });
    const auto lines = logTexts().size();
    press("btnProbes");
    ASSERT_TRUE(cancel.ran());
    EXPECT_EQ(reopened.probes, (std::vector<ProbeKind>{ProbeKind::Race, ProbeKind::Latency}));
    EXPECT_EQ(reopened.raceCount, 3u);
    ASSERT_EQ(reopened.orders.size(), 1u);
    EXPECT_EQ(reopened.orders[0].merchantTransId, "77A");
    EXPECT_EQ(logTexts().size(), lines);
    EXPECT_FALSE(window->busy());
    window.reset(); // before the merchant it may hold a connection to
}

TEST_F(WindowActionsTest, ProbesWithEmptyBoxesOnlyLogWhatIsMissing) {
    open();
    test::DialogDriver<ProbeDialog> driver([](ProbeDialog& dialog) { dialog.accept(); });
    press("btnProbes");
    ASSERT_TRUE(driver.ran());
    EXPECT_TRUE(logHas("Укажите Prepare URL"));
    EXPECT_FALSE(logHas("Пробы: race, retry, order, tamper, malformed, latency"));
    EXPECT_TRUE(window->form().probeResults().empty());
}

// What a diagnosis dialog showed before the test closed it, after pressing its copy button.
struct SeenDiagnosis {
    std::string caption;
    std::string text;
};

TEST_F(WindowActionsTest, ARowShowsItsVerdictAndOpensItsDiagnosisWhichCopiesWithoutTheKey) {
    open();
    fillSettings();
    // The merchant checks its signatures with another key: it refuses the Prepare, and the chain breaks there.
    const std::string typedKey = "typed-key-Zq7";
    find<QLineEdit>("edSecretKey").setText(QString::fromStdString(typedKey));
    press("btnRunAll");
    ASSERT_EQ(statuses(), (std::vector<std::string>{"Не пройден", "Не пройден"}));
    auto& list = find<QTableView>("ListScenario");
    const auto status = [&](int row, int role) { return list.model()->index(row, 1).data(role); };
    const QColor failed = status(0, Qt::BackgroundRole).value<QBrush>().color();
    const QColor notReached = status(1, Qt::BackgroundRole).value<QBrush>().color();
    ASSERT_TRUE(failed.isValid());
    ASSERT_TRUE(notReached.isValid());
    EXPECT_NE(failed, notReached);
    EXPECT_FALSE(status(0, Qt::ToolTipRole).toString().isEmpty());
    EXPECT_FALSE(status(1, Qt::ToolTipRole).toString().isEmpty());

    // A double-click on the failed row opens its diagnosis; its copy button puts it on the clipboard.
    QGuiApplication::clipboard()->clear();
    std::vector<SeenDiagnosis> seen;
    const auto copyAndClose = [&](DiagnosisDialog& dialog) {
        seen.push_back({dialog.windowTitle().toStdString(),
                        dialog.findChild<QPlainTextEdit*>(QStringLiteral("edDiagnosis"))->toPlainText().toStdString()});
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("btnCopyDiagnosis")), Qt::LeftButton);
        dialog.reject();
    };
    {
        test::DialogDriver<DiagnosisDialog> driver(copyAndClose);
        const QPoint cell = list.visualRect(list.model()->index(0, 2)).center();
        // As a mouse sends it: a click, then the second press as a double-click.
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, cell);
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, cell);
        ASSERT_TRUE(driver.ran());
    }
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Диагностика: сценарий 1");
    const std::string copied = QGuiApplication::clipboard()->text().toStdString();
    EXPECT_EQ(copied, seen[0].text);
    EXPECT_NE(copied.find("curl "), std::string::npos) << copied;
    EXPECT_NE(copied.find(merchant.prepareUrl()), std::string::npos);
    EXPECT_EQ(copied.find(typedKey), std::string::npos) << "the clipboard never holds the secret key";

    // Enter on the row below opens that one's: the chain never reached it.
    {
        test::DialogDriver<DiagnosisDialog> driver(copyAndClose);
        list.setFocus();
        list.setCurrentIndex(list.model()->index(1, 0));
        QTest::keyClick(&list, Qt::Key_Return);
        ASSERT_TRUE(driver.ran());
    }
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].caption, "Диагностика: сценарий 2");
    EXPECT_EQ(seen[1].text.find(typedKey), std::string::npos);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString().find(typedKey), std::string::npos);
    EXPECT_FALSE(window->busy());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Run with the right key, the rows turn to passed: a colour of its own, and no reason.
    find<QLineEdit>("edSecretKey").setText(QString::fromStdString(kAccount.secretKey));
    press("btnRunAll");
    ASSERT_EQ(statuses(), (std::vector<std::string>{"Выполнено", "Выполнено"}));
    const QColor passed = status(0, Qt::BackgroundRole).value<QBrush>().color();
    EXPECT_NE(passed, failed);
    EXPECT_NE(passed, notReached);
    EXPECT_EQ(status(1, Qt::BackgroundRole).value<QBrush>().color(), passed);
    EXPECT_TRUE(status(0, Qt::ToolTipRole).toString().isEmpty());
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(WindowActionsTest, SaveResultsWritesThePageAndTheArchiveWhereTheDialogSays) {
    open();
    fillSettings();
    press("btnGoTest");
    ASSERT_EQ(statuses(), (std::vector<std::string>{"Выполнено", "Выполнено"}));
    // A name without its extension gets one; the archive goes beside the page.
    const std::filesystem::path chosen = dir.path() / "results";
    std::string caption;
    test::DialogDriver<QFileDialog> driver([&](QFileDialog& dialog) {
        caption = dialog.windowTitle().toStdString();
        dialog.selectFile(QString::fromStdString(chosen.string()));
        static_cast<QDialog&>(dialog).accept(); // the file dialog's own, which takes the name selected
    });
    test::MessageBoxAnswerer answerer;
    answerer.arm(QMessageBox::Ok);

    press("btnSaveResults");

    ASSERT_TRUE(driver.ran());
    EXPECT_EQ(caption, "Сохранить результаты");
    const std::filesystem::path page = dir.path() / "results.html";
    const std::filesystem::path archive = dir.path() / "results.har";
    ASSERT_TRUE(std::filesystem::exists(page));
    ASSERT_TRUE(std::filesystem::exists(archive));
    const std::string html = fileText(page);
    EXPECT_NE(html.find("Prepare заказа"), std::string::npos);
    EXPECT_NE(html.find(merchant.prepareUrl()), std::string::npos);
    EXPECT_EQ(html.find(kAccount.secretKey + "\""), std::string::npos);
    // The archive holds the window's exchanges: the catalogue's download and both payment calls.
    const std::string har = fileText(archive);
    EXPECT_NE(har.find(paymentSystem.catalogueUrl()), std::string::npos);
    EXPECT_NE(har.find(merchant.prepareUrl()), std::string::npos);
    EXPECT_NE(har.find(merchant.completeUrl()), std::string::npos);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].title.toStdString(), "Результаты сохранены");
    EXPECT_NE(answerer.seen()[0].text.toStdString().find(page.string()), std::string::npos);
    EXPECT_FALSE(window->busy());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // Cancelled, the dialog writes nothing and says nothing.
    const std::filesystem::path other = dir.path() / "other.html";
    test::DialogDriver<QFileDialog> cancel([&](QFileDialog& dialog) {
        dialog.selectFile(QString::fromStdString(other.string()));
        dialog.reject();
    });
    press("btnSaveResults");
    ASSERT_TRUE(cancel.ran());
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_EQ(answerer.seen().size(), 1u);
}

} // namespace
} // namespace tovra
