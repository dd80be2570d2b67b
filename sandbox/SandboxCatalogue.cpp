#include "sandbox/SandboxCatalogue.h"

#include <string>

namespace tovra::sandbox {

namespace {

// The order book's entries, shared by the merchant and the scenarios so that the amounts agree.
constexpr const char* kPaidOrder = "-1";
constexpr const char* kPaidAmount = "15000";
constexpr const char* kRepeatedOrder = "-2";
constexpr const char* kRepeatedAmount = "27500.50";
constexpr const char* kCancelledOrder = "-3";
constexpr const char* kCancelledAmount = "9900";
constexpr const char* kProbeOrder = "-4"; // for the calls the merchant must refuse; never paid
constexpr const char* kProbeAmount = "12000";

struct Call {
    std::int32_t id;
    std::string name;
    std::string description;
    std::string action;
    std::string tovraTransId;
    std::string orderSuffix;
    std::string amount;
    std::string prepareIdTemplate = {};
    std::string error = "0";
    std::string errorNote = {};
    std::string secretKeySuffix = {};
    int expectedError = MerchantError::Success;
    std::int32_t next = 0;
};

TTovrAPIScenario scenario(const Call& call) {
    TTovrAPIScenario s;
    s.scenario_id = call.id;
    s.scenario_name = call.name;
    s.scenario_desc = call.description;
    s.req_tovra_trans_id = call.tovraTransId;
    s.req_amount = call.amount;
    s.req_merchant_trans_id = call.orderSuffix;
    s.req_merchant_prepare_id = call.prepareIdTemplate;
    s.req_action = call.action;
    s.req_error = call.error;
    s.req_error_note = call.errorNote;
    s.req_tovra_paydoc_id = "7" + call.tovraTransId;
    s.req_secret_key = call.secretKeySuffix;
    s.rep_tovra_trans_id = call.tovraTransId;
    s.rep_merchant_trans_id = call.orderSuffix;
    s.rep_error = std::to_string(call.expectedError);
    s.rep_error_note = merchantErrorNote(call.expectedError);
    s.sc_goto = call.next;
    return s;
}

} // namespace

std::vector<MerchantOrder> sandboxOrderBook() {
    return {
        {kPaidOrder, kPaidAmount},
        {kRepeatedOrder, kRepeatedAmount},
        {kCancelledOrder, kCancelledAmount},
        {kProbeOrder, kProbeAmount},
    };
}

ReferenceMerchantSettings sandboxMerchantSettings(const SandboxAccount& account) {
    ReferenceMerchantSettings settings;
    settings.serviceId = account.serviceId;
    settings.secretKey = account.secretKey;
    settings.orderIdBase = account.orderIdBase;
    settings.orders = sandboxOrderBook();
    return settings;
}

TTovraScenarioList sandboxCatalogue() {
    namespace S = SandboxScenario;
    namespace E = MerchantError;
    const Call calls[] = {
        {S::Prepare, "Prepare: оплата заказа -1", "Подготовка оплаты заказа -1. Ожидается 0 и merchant_prepare_id.",
         "0", "900001", kPaidOrder, kPaidAmount, {}, "0", {}, {}, E::Success, S::Complete},
        {S::Complete, "Complete: оплата заказа -1",
         "Завершение оплаты заказа -1 с merchant_prepare_id из Prepare. Ожидается 0 и merchant_confirm_id.", "1",
         "900001", kPaidOrder, kPaidAmount, "%s"},
        {S::WrongSignature, "Prepare: неверная подпись",
         "sign_string подписан другим секретным ключом. Ожидается -103.", "0", "900003", kProbeOrder, kProbeAmount,
         {}, "0", {}, "-wrong", E::BadSignature},
        {S::UnknownOrder, "Prepare: неизвестный заказ", "merchant_trans_id не найден у мерчанта. Ожидается -104.",
         "0", "900004", "-404", kProbeAmount, {}, "0", {}, {}, E::UnknownOrder},
        {S::WrongAmount, "Prepare: неверная сумма", "Сумма отличается от суммы заказа. Ожидается -105.", "0",
         "900005", kProbeOrder, "12000.01", {}, "0", {}, {}, E::WrongAmount},
        // 256 reaches the Prepare address (only the low byte chooses it) but is no action of the protocol.
        {S::UnknownAction, "Неизвестное действие", "action=256 на адрес Prepare. Ожидается -101.", "256", "900006",
         kProbeOrder, kProbeAmount, {}, "0", {}, {}, E::UnknownAction},
        {S::BadRequest, "Prepare: пустая сумма", "Поле amount пустое. Ожидается -100.", "0", "900007", kProbeOrder,
         "", {}, "0", {}, {}, E::BadRequest},
        {S::UnknownPrepareId, "Complete: неизвестный merchant_prepare_id",
         "Complete с merchant_prepare_id, которого мерчант не выдавал. Ожидается -106.", "1", "900008", kProbeOrder,
         kProbeAmount, "999999999", "0", {}, {}, E::UnknownPrepare},
        {S::RepeatPrepare, "Prepare: оплата заказа -2", "Подготовка оплаты заказа -2. Ожидается 0.", "0",
         "900009", kRepeatedOrder, kRepeatedAmount, {}, "0", {}, {}, E::Success, S::RepeatComplete},
        {S::RepeatComplete, "Complete: оплата заказа -2", "Завершение оплаты заказа -2. Ожидается 0.", "1", "900009",
         kRepeatedOrder, kRepeatedAmount, "%s", "0", {}, {}, E::Success, S::RepeatedComplete},
        {S::RepeatedComplete, "Complete: повторный",
         "Повтор Complete для уже завершенной оплаты. Ожидается -107.", "1", "900009", kRepeatedOrder,
         kRepeatedAmount, "%s", "0", {}, {}, E::AlreadyDone},
        {S::CancelPrepare, "Prepare: оплата заказа -3", "Подготовка оплаты заказа -3. Ожидается 0.", "0", "900012",
         kCancelledOrder, kCancelledAmount, {}, "0", {}, {}, E::Success, S::CancelComplete},
        {S::CancelComplete, "Complete: ошибка платежной системы",
         "Complete с ошибкой платежной системы: платеж отменяется. Ожидается -108.", "1", "900012",
         kCancelledOrder, kCancelledAmount, "%s", "-1", "Недостаточно средств", {}, E::Cancelled},
    };

    TTovraScenarioList list;
    list.version = "sandbox-1";
    for (const auto& call : calls) {
        list.items.push_back(scenario(call));
    }
    return list;
}

} // namespace tovra::sandbox
