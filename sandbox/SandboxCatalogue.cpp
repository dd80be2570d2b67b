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
    // Designated fields, in the order Call declares them; what a call leaves out is a plain Prepare's value.
    const Call calls[] = {
        {.id = S::Prepare,
         .name = "Prepare: оплата заказа -1",
         .description = "Подготовка оплаты заказа -1. Ожидается 0 и merchant_prepare_id.",
         .action = "0",
         .tovraTransId = "900001",
         .orderSuffix = kPaidOrder,
         .amount = kPaidAmount,
         .next = S::Complete},
        {.id = S::Complete,
         .name = "Complete: оплата заказа -1",
         .description = "Завершение оплаты заказа -1 с merchant_prepare_id из Prepare. Ожидается 0 и "
                        "merchant_confirm_id.",
         .action = "1",
         .tovraTransId = "900001",
         .orderSuffix = kPaidOrder,
         .amount = kPaidAmount,
         .prepareIdTemplate = "%s"},
        {.id = S::WrongSignature,
         .name = "Prepare: неверная подпись",
         .description = "sign_string подписан другим секретным ключом. Ожидается -103.",
         .action = "0",
         .tovraTransId = "900003",
         .orderSuffix = kProbeOrder,
         .amount = kProbeAmount,
         .secretKeySuffix = "-wrong",
         .expectedError = E::BadSignature},
        {.id = S::UnknownOrder,
         .name = "Prepare: неизвестный заказ",
         .description = "merchant_trans_id не найден у мерчанта. Ожидается -104.",
         .action = "0",
         .tovraTransId = "900004",
         .orderSuffix = "-404",
         .amount = kProbeAmount,
         .expectedError = E::UnknownOrder},
        {.id = S::WrongAmount,
         .name = "Prepare: неверная сумма",
         .description = "Сумма отличается от суммы заказа. Ожидается -105.",
         .action = "0",
         .tovraTransId = "900005",
         .orderSuffix = kProbeOrder,
         .amount = "12000.01",
         .expectedError = E::WrongAmount},
        // 256 reaches the Prepare address (only its low byte chooses the address) but is no action of the
        // protocol.
        {.id = S::UnknownAction,
         .name = "Неизвестное действие",
         .description = "action=256 на адрес Prepare. Ожидается -101.",
         .action = "256",
         .tovraTransId = "900006",
         .orderSuffix = kProbeOrder,
         .amount = kProbeAmount,
         .expectedError = E::UnknownAction},
        {.id = S::BadRequest,
         .name = "Prepare: пустая сумма",
         .description = "Поле amount пустое. Ожидается -100.",
         .action = "0",
         .tovraTransId = "900007",
         .orderSuffix = kProbeOrder,
         .amount = "",
         .expectedError = E::BadRequest},
        {.id = S::UnknownPrepareId,
         .name = "Complete: неизвестный merchant_prepare_id",
         .description = "Complete с merchant_prepare_id, которого мерчант не выдавал. Ожидается -106.",
         .action = "1",
         .tovraTransId = "900008",
         .orderSuffix = kProbeOrder,
         .amount = kProbeAmount,
         .prepareIdTemplate = "999999999",
         .expectedError = E::UnknownPrepare},
        {.id = S::RepeatPrepare,
         .name = "Prepare: оплата заказа -2",
         .description = "Подготовка оплаты заказа -2. Ожидается 0.",
         .action = "0",
         .tovraTransId = "900009",
         .orderSuffix = kRepeatedOrder,
         .amount = kRepeatedAmount,
         .next = S::RepeatComplete},
        {.id = S::RepeatComplete,
         .name = "Complete: оплата заказа -2",
         .description = "Завершение оплаты заказа -2. Ожидается 0.",
         .action = "1",
         .tovraTransId = "900009",
         .orderSuffix = kRepeatedOrder,
         .amount = kRepeatedAmount,
         .prepareIdTemplate = "%s",
         .next = S::RepeatedComplete},
        {.id = S::RepeatedComplete,
         .name = "Complete: повторный",
         .description = "Повтор Complete для уже завершенной оплаты. Ожидается -107.",
         .action = "1",
         .tovraTransId = "900009",
         .orderSuffix = kRepeatedOrder,
         .amount = kRepeatedAmount,
         .prepareIdTemplate = "%s",
         .expectedError = E::AlreadyDone},
        {.id = S::CancelPrepare,
         .name = "Prepare: оплата заказа -3",
         .description = "Подготовка оплаты заказа -3. Ожидается 0.",
         .action = "0",
         .tovraTransId = "900012",
         .orderSuffix = kCancelledOrder,
         .amount = kCancelledAmount,
         .next = S::CancelComplete},
        {.id = S::CancelComplete,
         .name = "Complete: ошибка платежной системы",
         .description = "Complete с ошибкой платежной системы: платеж отменяется. Ожидается -108.",
         .action = "1",
         .tovraTransId = "900012",
         .orderSuffix = kCancelledOrder,
         .amount = kCancelledAmount,
         .prepareIdTemplate = "%s",
         .error = "-1",
         .errorNote = "Недостаточно средств",
         .expectedError = E::Cancelled},
    };

    TTovraScenarioList list;
    list.version = "sandbox-1";
    for (const auto& call : calls) {
        list.items.push_back(scenario(call));
    }
    return list;
}

} // namespace tovra::sandbox
