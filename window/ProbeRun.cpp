#include "window/ProbeRun.h"

#include "client/Signature.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace tovra {
namespace {

using Verdict = ProbeResult::Verdict;

// ---------------------------------------------------------------------------------------------------------------
// What an answer came to
// ---------------------------------------------------------------------------------------------------------------

// A 200 answer, a JSON object, with error 0: the merchant took the call.
bool succeeded(const ProbeExchange& exchange) {
    return exchange.response.success && exchange.jsonObject && exchange.answer.error == "0";
}

// A 200 answer, a JSON object, with an error code other than 0: the merchant refused the call as the protocol
// has it.
bool refused(const ProbeExchange& exchange) {
    return exchange.response.success && exchange.jsonObject && !exchange.answer.error.empty() &&
           exchange.answer.error != "0";
}

bool refusedWith(const ProbeExchange& exchange, const std::string& code) {
    return refused(exchange) && exchange.answer.error == code;
}

std::string seconds(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(time.count()) / 1000.0);
    return text;
}

// How many copies gave each answer: "1 × error 0 ...; 9 × error -107 "Already completed"". Successes come first,
// then the other answers from the most frequent, so that the text does not depend on which copy came first.
ProbeText tally(const std::vector<ProbeStep>& steps) {
    struct Seen {
        ProbeText summary;
        bool success = false;
        std::size_t count = 0;
    };
    std::vector<Seen> seen;
    for (const ProbeStep& step : steps) {
        const ProbeText summary = answerSummary(step.exchange);
        const auto found = std::find_if(seen.begin(), seen.end(),
                                        [&](const Seen& entry) { return entry.summary.english == summary.english; });
        if (found == seen.end()) {
            seen.push_back({summary, succeeded(step.exchange), 1});
        } else {
            ++found->count;
        }
    }
    std::stable_sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
        return a.success != b.success ? a.success : a.count > b.count;
    });
    ProbeText text;
    for (const auto& [summary, success, count] : seen) {
        const std::string separator = text.english.empty() ? "" : "; ";
        text.english += separator + std::to_string(count) + " × " + summary.english;
        text.russian += separator + std::to_string(count) + " × " + summary.russian;
    }
    return text;
}

ProbeText joined(const ProbeText& first, const ProbeText& second) {
    return {first.english + second.english, first.russian + second.russian};
}

void fail(ProbeResult& result, ProbeText reason) {
    result.verdict = Verdict::Failed;
    result.reason = std::move(reason);
}

// A prepare id the merchant has not issued: fifteen nines, or fourteen and an eight should it have issued that.
std::string unissuedPrepareId(const std::string& issued) {
    const std::string nines(15, '9');
    return issued == nines ? std::string(14, '9') + "8" : nines;
}

} // namespace

ProbeRun::ProbeRun(TTovraRequester& requester, ProbeInputs inputs, ProbeSettings settings, Clock clock,
                   std::chrono::system_clock::time_point runStart)
    : fRequester(requester), fInputs(std::move(inputs)), fSettings(std::move(settings)), fClock(std::move(clock)),
      fRunStart(runStart), fChain(firstPayingChain(fInputs.catalogue)),
      fRepeatCode(repeatedCompleteCode(fInputs.catalogue)) {
    // A catalogue that expects a repeated Complete to succeed asks nothing more of the race than one confirm id.
    if (fRepeatCode == "0") {
        fRepeatCode.reset();
    }
}

std::vector<ProbeResult> ProbeRun::run(const std::function<void(ProbeKind)>& starting,
                                       const std::function<void(const ProbeResult&)>& finished,
                                       const std::function<bool()>& stop) {
    std::vector<ProbeResult> results;
    for (const ProbeKind kind : everyProbe()) {
        if (std::find(fSettings.probes.begin(), fSettings.probes.end(), kind) == fSettings.probes.end()) {
            continue;
        }
        if (stop && stop()) {
            break;
        }
        if (starting) {
            starting(kind);
        }
        ProbeResult result = runOne(kind);
        if (finished) {
            finished(result);
        }
        results.push_back(std::move(result));
    }
    return results;
}

ProbeResult ProbeRun::runOne(ProbeKind kind) {
    const auto started = std::chrono::steady_clock::now();
    ProbeResult result;
    result.kind = kind;
    if (kind == ProbeKind::Latency) {
        latency(result);
    } else if (std::optional<Payment> paying = payment(result)) {
        switch (kind) {
        case ProbeKind::Race:
            race(result, *paying);
            break;
        case ProbeKind::Retry:
            retry(result, *paying);
            break;
        case ProbeKind::Order:
            order(result, *paying);
            break;
        case ProbeKind::Tamper:
            tamper(result, *paying);
            break;
        case ProbeKind::Malformed:
            malformed(result, *paying);
            break;
        case ProbeKind::Latency:
            break;
        }
    }
    result.elapsed = std::chrono::steady_clock::now() - started;
    return result;
}

// ---------------------------------------------------------------------------------------------------------------
// Orders, calls and steps
// ---------------------------------------------------------------------------------------------------------------

std::optional<ProbeRun::Payment> ProbeRun::payment(ProbeResult& result) {
    const ProbeOrder given =
        fSettings.orders.empty() ? ProbeOrder{} : fSettings.orders[fNextOrder++ % fSettings.orders.size()];
    const TTovrAPIScenario* chained = fChain ? &fInputs.catalogue.items[fChain->prepare] : nullptr;
    Payment paying;
    paying.tovraTransId = probeTransactionId(fRunStart, result.kind);
    paying.merchantTransId = !given.merchantTransId.empty() ? given.merchantTransId
                             : chained != nullptr ? fInputs.merchantTransIdBase + chained->req_merchant_trans_id
                                                  : std::string();
    paying.amount = !given.amount.empty() ? given.amount : chained != nullptr ? chained->req_amount : std::string();
    result.tovraTransId = paying.tovraTransId;
    result.order = {paying.merchantTransId, paying.amount};
    if (paying.merchantTransId.empty() || paying.amount.empty()) {
        result.verdict = Verdict::NotApplicable;
        result.reason = {"no order to pay: the catalogue has no Prepare and Complete that both expect 0, and no order "
                         "was given for the probes (tovra-run: --probe-order ID --probe-amount N)",
                         "нет заказа для оплаты: в каталоге нет пары Prepare и Complete, ожидающих 0, а заказ для "
                         "проб не указан (tovra-run: --probe-order ID --probe-amount N)"};
        return std::nullopt;
    }
    return paying;
}

TTovraAPIParams ProbeRun::call(const Payment& paying, const std::string& action) const {
    const TTovrAPIScenario* model =
        fChain ? &fInputs.catalogue.items[action == "0" ? fChain->prepare : fChain->complete] : nullptr;
    TTovraAPIParams call;
    call.tovra_trans_id = paying.tovraTransId;
    call.service_id = fInputs.serviceId;
    call.merchant_trans_id = paying.merchantTransId;
    // The id the Prepare answered, as it is: the catalogue's template for it serves the catalogue's own ids.
    call.merchant_prepare_id = action == "0" ? std::string() : paying.prepareId;
    call.amount = paying.amount;
    call.action = action;
    call.error = model != nullptr && !model->req_error.empty() ? model->req_error : "0";
    call.error_note = model != nullptr ? model->req_error_note : std::string();
    call.sign_time = signTime(fClock());
    call.tovra_paydoc_id = model != nullptr ? model->req_tovra_paydoc_id : std::string();
    call.secret_key = fInputs.secretKey + (model != nullptr ? model->req_secret_key : std::string());
    call.sign_string = TTovraRequester::md5(signatureText(call));
    return call;
}

const std::string& ProbeRun::urlOf(const TTovraAPIParams& call) const {
    return call.action == "1" ? fInputs.completeUrl : fInputs.prepareUrl;
}

ProbeStep ProbeRun::step(ProbeText title, const TTovraAPIParams& call, ProbeText expected) const {
    ProbeStep made = rawStep(std::move(title), formCall(urlOf(call), paymentFields(call)), std::move(expected));
    made.signedText = maskedSignatureText(call);
    made.signature = call.sign_string;
    return made;
}

ProbeStep ProbeRun::rawStep(ProbeText title, ProbeCall call, ProbeText expected) const {
    ProbeStep made;
    made.title = std::move(title);
    made.call = std::move(call);
    made.expected = std::move(expected);
    return made;
}

bool ProbeRun::prepare(ProbeResult& result, Payment& paying) {
    ProbeStep made = step({"Prepare", "Prepare"}, call(paying, "0"),
                          {"error 0 and a merchant_prepare_id", "error 0 и merchant_prepare_id"});
    made.exchange = fRequester.PostProbe(made.call, fRequester.ExchangeTimeLimit());
    made.met = succeeded(made.exchange) && !made.exchange.answer.merchant_prepare_id.empty();
    paying.prepareId = made.exchange.answer.merchant_prepare_id;
    const ProbeText summary = answerSummary(made.exchange);
    result.steps.push_back(std::move(made));
    if (result.steps.back().met) {
        return true;
    }
    const std::string order = paying.merchantTransId + ", " + paying.amount;
    result.verdict = Verdict::NotApplicable;
    result.reason = {"the merchant refused the probe's own Prepare (" + order + "): " + summary.english,
                     "мерчант отклонил Prepare пробы (" + order + "): " + summary.russian};
    return false;
}

// ---------------------------------------------------------------------------------------------------------------
// race: N identical Completes at once
// ---------------------------------------------------------------------------------------------------------------

void ProbeRun::race(ProbeResult& result, Payment& paying) {
    if (!prepare(result, paying)) {
        return;
    }
    const std::size_t count = fSettings.raceCount;
    const TTovraAPIParams complete = call(paying, "1");
    const ProbeText expected =
        fRepeatCode ? ProbeText{"error 0 and a merchant_confirm_id in one copy, " + *fRepeatCode + " in every other",
                                "error 0 и merchant_confirm_id в одной копии, " + *fRepeatCode + " во всех остальных"}
                    : ProbeText{"error 0 with one and the same merchant_confirm_id in every copy that succeeds",
                                "error 0 с одним и тем же merchant_confirm_id во всех прошедших копиях"};
    const ProbeStep model = step({}, complete, expected);
    std::vector<ProbeExchange> answers = fRequester.PostTogether(model.call, count, fRequester.ExchangeTimeLimit());

    std::vector<ProbeStep> copies;
    std::vector<std::string> confirmIds; // distinct, in the order first seen
    std::size_t successes = 0;
    bool successWithoutId = false;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        ProbeStep copy = model;
        const std::string of = std::to_string(i + 1) + " / " + std::to_string(count);
        copy.title = {"Complete " + of, "Complete " + of};
        copy.exchange = std::move(answers[i]);
        if (succeeded(copy.exchange)) {
            ++successes;
            const std::string& id = copy.exchange.answer.merchant_confirm_id;
            successWithoutId = successWithoutId || id.empty();
            if (!id.empty() && std::find(confirmIds.begin(), confirmIds.end(), id) == confirmIds.end()) {
                confirmIds.push_back(id);
            }
        }
        copies.push_back(std::move(copy));
    }
    // Each copy met the rule when it is a success with the first id seen, or (with a repeat code) that code.
    for (ProbeStep& copy : copies) {
        const ProbeExchange& answer = copy.exchange;
        copy.met = succeeded(answer) ? !confirmIds.empty() && answer.answer.merchant_confirm_id == confirmIds.front()
                                     : !fRepeatCode || refusedWith(answer, *fRepeatCode);
    }
    const std::string n = std::to_string(count);
    const ProbeText answered = tally(copies);
    result.steps.insert(result.steps.end(), std::make_move_iterator(copies.begin()),
                        std::make_move_iterator(copies.end()));

    if (successes == 0) {
        fail(result, joined({"no Complete of the " + n + " succeeded: ", "ни один из " + n + " Complete не прошел: "},
                            answered));
        return;
    }
    if (confirmIds.size() > 1) {
        std::string ids;
        for (const std::string& id : confirmIds) {
            ids += (ids.empty() ? "" : ", ") + id;
        }
        const std::string k = std::to_string(successes);
        const std::string m = std::to_string(confirmIds.size());
        fail(result, {"double fulfilment: " + k + " of the " + n + " Completes succeeded with " + m +
                          " different merchant_confirm_id (" + ids + ")",
                      "двойное исполнение: " + k + " из " + n + " Complete прошли с " + m +
                          " разными merchant_confirm_id (" + ids + ")"});
        return;
    }
    if (successWithoutId) {
        fail(result, {"a Complete succeeded without a merchant_confirm_id: " + answered.english,
                      "Complete прошел без merchant_confirm_id: " + answered.russian});
        return;
    }
    if (fRepeatCode && successes > 1) {
        const std::string k = std::to_string(successes);
        fail(result, {"double fulfilment: " + k + " of the " + n +
                          " Completes succeeded, where the catalogue expects "
                          "a repeated Complete to be refused with " +
                          *fRepeatCode,
                      "двойное исполнение: прошли " + k + " из " + n +
                          " Complete, хотя каталог ожидает для "
                          "повторного Complete код " +
                          *fRepeatCode});
        return;
    }
    const auto offending =
        std::count_if(result.steps.begin(), result.steps.end(), [](const ProbeStep& step) { return !step.met; });
    if (offending > 0) {
        const std::string k = std::to_string(offending);
        fail(result, joined({k + " of the " + n + " Completes answered other than the catalogue's repeat code " +
                                 *fRepeatCode + ": ",
                             k + " из " + n + " Complete ответили не кодом повтора " + *fRepeatCode + " из каталога: "},
                            answered));
        return;
    }
    result.reason = joined({"one merchant_confirm_id (" + confirmIds.front() + "): ",
                            "один merchant_confirm_id (" + confirmIds.front() + "): "},
                           answered);
}

// ---------------------------------------------------------------------------------------------------------------
// retry: the same Complete again, after an answer or after giving up on one
// ---------------------------------------------------------------------------------------------------------------

void ProbeRun::retry(ProbeResult& result, Payment& paying) {
    if (!prepare(result, paying)) {
        return;
    }
    const std::string limit = seconds(fSettings.deadline);
    ProbeStep first = step({"Complete", "Complete"}, call(paying, "1"),
                           {"an answer within " + limit + " s: error 0 and a merchant_confirm_id",
                            "ответ за " + limit + " с: error 0 и merchant_confirm_id"});
    first.exchange = fRequester.PostProbe(first.call, fSettings.deadline);
    const ProbeExchange firstAnswer = first.exchange;
    first.met = succeeded(firstAnswer) && !firstAnswer.answer.merchant_confirm_id.empty();
    const ProbeCall again = first.call;
    result.steps.push_back(std::move(first));
    const std::string repeat = fRepeatCode ? " or " + *fRepeatCode : std::string();
    const std::string repeatRu = fRepeatCode ? " или " + *fRepeatCode : std::string();

    if (firstAnswer.timedOut) {
        ProbeStep second =
            rawStep({"the same Complete again, after giving up", "тот же Complete повторно, после отказа "
                                                                 "от ожидания"},
                    again, {"error 0 and a merchant_confirm_id" + repeat, "error 0 и merchant_confirm_id" + repeatRu});
        second.signedText = result.steps.back().signedText;
        second.signature = result.steps.back().signature;
        second.exchange = fRequester.PostProbe(again, fRequester.ExchangeTimeLimit());
        const ProbeExchange& answer = second.exchange;
        const bool repeated = fRepeatCode && refusedWith(answer, *fRepeatCode);
        second.met = (succeeded(answer) && !answer.answer.merchant_confirm_id.empty()) || repeated;
        const ProbeText retried = answerSummary(answer);
        result.steps.push_back(std::move(second));
        ProbeText reason{"no answer to the Complete within " + limit +
                             " s: a payment system gives up there and counts the payment as failed",
                         "нет ответа на Complete за " + limit +
                             " с: платежная система на этом прекращает ожидание и считает платеж неуспешным"};
        if (repeated) {
            reason = joined(
                reason, {", while the merchant went on and completed it (the retry answered " + retried.english + ")",
                         ", а мерчант продолжил и завершил его (повтор ответил " + retried.russian + ")"});
        } else {
            reason = joined(reason, {"; the retry answered " + retried.english, "; повтор ответил " + retried.russian});
        }
        fail(result, std::move(reason));
        return;
    }
    if (!result.steps.back().met) {
        const ProbeText summary = answerSummary(firstAnswer);
        fail(result,
             {"the merchant did not complete a correct Complete of the probe's own Prepare: " + summary.english +
                  " (a shop that pays an order once needs an order of its own for each probe)",
              "мерчант не завершил правильный Complete к Prepare пробы: " + summary.russian +
                  " (магазину, который оплачивает заказ один раз, нужен свой заказ для каждой пробы)"});
        return;
    }

    const std::string& confirmed = firstAnswer.answer.merchant_confirm_id;
    ProbeStep second =
        rawStep({"the same Complete again, after its answer", "тот же Complete повторно, после ответа"}, again,
                {"error 0 and merchant_confirm_id " + confirmed + repeat,
                 "error 0 и merchant_confirm_id " + confirmed + repeatRu});
    second.signedText = result.steps.back().signedText;
    second.signature = result.steps.back().signature;
    second.exchange = fRequester.PostProbe(again, fRequester.ExchangeTimeLimit());
    const ProbeExchange answer = second.exchange;
    const bool sameId = succeeded(answer) && answer.answer.merchant_confirm_id == confirmed;
    const bool repeatCode = fRepeatCode && refusedWith(answer, *fRepeatCode);
    second.met = sameId || repeatCode;
    result.steps.push_back(std::move(second));
    const ProbeText summary = answerSummary(answer);
    if (sameId) {
        result.reason = {"the retry answered the first merchant_confirm_id (" + confirmed + ")",
                         "повтор ответил первым merchant_confirm_id (" + confirmed + ")"};
    } else if (repeatCode) {
        result.reason = {"the retry was refused with the catalogue's repeat code: " + summary.english,
                         "повтор отклонен кодом повтора из каталога: " + summary.russian};
    } else if (succeeded(answer)) {
        fail(result, {"double fulfilment: the retry was completed again (" + summary.english + "; the first had " +
                          "merchant_confirm_id " + confirmed + ")",
                      "двойное исполнение: повтор завершен еще раз (" + summary.russian + "; у первого " +
                          "merchant_confirm_id " + confirmed + ")"});
    } else {
        fail(result, {"an inconsistent answer to the retry: " + summary.english + " (expected merchant_confirm_id " +
                          confirmed + repeat + ")",
                      "несогласованный ответ на повтор: " + summary.russian + " (ожидался merchant_confirm_id " +
                          confirmed + repeatRu + ")"});
    }
}

// ---------------------------------------------------------------------------------------------------------------
// order: Completes the merchant must refuse
// ---------------------------------------------------------------------------------------------------------------

void ProbeRun::order(ProbeResult& result, Payment& paying) {
    if (!prepare(result, paying)) {
        return;
    }
    const ProbeText refusal{"a refusal: error other than 0", "отказ: error не 0"};
    struct Case {
        ProbeText title;
        TTovraAPIParams call;
        ProbeText fulfilled;  // the fault when the merchant took it
        ProbeText notRefused; // the fault when it answered otherwise
    };
    std::vector<Case> cases;

    TTovraAPIParams unissued = call(paying, "1");
    unissued.merchant_prepare_id = unissuedPrepareId(paying.prepareId);
    unissued.sign_string = TTovraRequester::md5(signatureText(unissued));
    const std::string& id = unissued.merchant_prepare_id;
    cases.push_back({{"Complete with a merchant_prepare_id never issued (" + id + ")",
                      "Complete с merchant_prepare_id, который мерчант не выдавал (" + id + ")"},
                     unissued,
                     {"completed a payment with a merchant_prepare_id it never issued (" + id + ")",
                      "завершил платеж с merchant_prepare_id, который не выдавал (" + id + ")"},
                     {"did not refuse a Complete with a merchant_prepare_id it never issued: ",
                      "не отклонил Complete с merchant_prepare_id, который не выдавал: "}});

    const auto [failedCode, failedNote] = failedPaymentError(fInputs.catalogue);
    TTovraAPIParams failedPayment = call(paying, "1");
    failedPayment.error = failedCode;
    failedPayment.error_note = failedNote;
    cases.push_back(
        {{"Complete reporting a failed payment (error " + failedCode + ")",
          "Complete с ошибкой платежа (error " + failedCode + ")"},
         failedPayment,
         {"completed a payment the payment system reported as failed (error " + failedCode + ")",
          "завершил платеж, о неуспехе которого сообщила платежная система (error " + failedCode + ")"},
         {"did not refuse a Complete reporting a failed payment: ", "не отклонил Complete с ошибкой платежа: "}});

    TTovraAPIParams afterFailure = failedPayment;
    afterFailure.error = "0";
    afterFailure.error_note = call(paying, "1").error_note;
    cases.push_back(
        {{"the same Complete with error 0, after the failed payment",
          "тот же Complete с error 0 после неуспешного платежа"},
         afterFailure,
         {"completed a payment after the payment system had reported it failed",
          "завершил платеж после того, как платежная система сообщила о его неуспехе"},
         {"did not refuse the Complete after a failed payment: ", "не отклонил Complete после неуспешного платежа: "}});

    std::optional<ProbeText> fault;
    ProbeText answers;
    for (Case& c : cases) {
        ProbeStep made = step(c.title, c.call, refusal);
        made.exchange = fRequester.PostProbe(made.call, fRequester.ExchangeTimeLimit());
        made.met = refused(made.exchange);
        const ProbeText summary = answerSummary(made.exchange);
        if (!made.met && !fault) {
            fault = succeeded(made.exchange) ? c.fulfilled : joined(c.notRefused, summary);
        }
        const std::string separator = answers.empty() ? "" : "; ";
        answers = joined(answers, {separator + summary.english, separator + summary.russian});
        result.steps.push_back(std::move(made));
    }
    if (fault) {
        fail(result, *fault);
        return;
    }
    result.reason = joined({"every Complete refused: ", "все Complete отклонены: "}, answers);
}

// ---------------------------------------------------------------------------------------------------------------
// tamper: a Complete for another amount than its Prepare's
// ---------------------------------------------------------------------------------------------------------------

void ProbeRun::tamper(ProbeResult& result, Payment& paying) {
    const std::optional<std::string> up = shiftedAmount(paying.amount, 1);
    const std::optional<std::string> down = shiftedAmount(paying.amount, -1);
    if (!up) {
        result.verdict = Verdict::NotApplicable;
        result.reason = {"the order's amount \"" + paying.amount + "\" is no plain decimal with at most two decimals",
                         "сумма заказа \"" + paying.amount + "\" не десятичное число с не более чем двумя знаками"};
        return;
    }
    if (!prepare(result, paying)) {
        return;
    }
    std::optional<ProbeText> fault;
    ProbeText answers;
    for (const std::optional<std::string>& amount : {up, down}) {
        if (!amount) {
            continue; // an amount of 0.00 has nothing below it
        }
        TTovraAPIParams tampered = call(paying, "1");
        tampered.amount = *amount;
        tampered.sign_string = TTovraRequester::md5(signatureText(tampered));
        ProbeStep made = step({"Complete for " + *amount + " after a Prepare for " + paying.amount,
                               "Complete на " + *amount + " после Prepare на " + paying.amount},
                              tampered, {"a refusal: error other than 0", "отказ: error не 0"});
        made.exchange = fRequester.PostProbe(made.call, fRequester.ExchangeTimeLimit());
        made.met = refused(made.exchange);
        const ProbeText summary = answerSummary(made.exchange);
        if (!made.met && !fault) {
            fault = succeeded(made.exchange)
                        ? ProbeText{"accepted a Complete for " + *amount + " after a Prepare for " + paying.amount,
                                    "принял Complete на " + *amount + " после Prepare на " + paying.amount}
                        : ProbeText{"did not refuse a Complete for " + *amount + ": " + summary.english,
                                    "не отклонил Complete на " + *amount + ": " + summary.russian};
        }
        const std::string separator = answers.empty() ? "" : "; ";
        answers = joined(answers,
                         {separator + *amount + ": " + summary.english, separator + *amount + ": " + summary.russian});
        result.steps.push_back(std::move(made));
    }
    if (fault) {
        fail(result, *fault);
        return;
    }
    result.reason = joined({"every changed amount refused: ", "все измененные суммы отклонены: "}, answers);
}

// ---------------------------------------------------------------------------------------------------------------
// malformed: calls no payment system sends
// ---------------------------------------------------------------------------------------------------------------

void ProbeRun::malformed(ProbeResult& result, Payment& paying) {
    const TTovraAPIParams prepared = call(paying, "0");
    const std::string limit = seconds(fSettings.deadline);
    const ProbeText expected{"a JSON answer within " + limit + " s whose error is not 0, and no 5xx",
                             "JSON-ответ за " + limit + " с с error не 0, без 5xx"};
    const auto resigned = [](TTovraAPIParams changed) {
        changed.sign_string = TTovraRequester::md5(signatureText(changed));
        return changed;
    };

    std::vector<ProbeStep> calls;
    {
        std::vector<std::string> fields = paymentFields(prepared);
        fields.erase(std::remove_if(fields.begin(), fields.end(),
                                    [](const std::string& field) { return field.rfind("amount=", 0) == 0; }),
                     fields.end());
        ProbeStep made = step({"the field amount missing", "нет поля amount"}, prepared, expected);
        made.call = formCall(fInputs.prepareUrl, std::move(fields));
        calls.push_back(std::move(made));
    }
    {
        ProbeCall empty;
        empty.url = fInputs.prepareUrl;
        calls.push_back(rawStep({"an empty body", "пустое тело запроса"}, std::move(empty), expected));
    }
    {
        TTovraAPIParams longValue = prepared;
        longValue.merchant_trans_id = std::string(64 * 1024, '7');
        calls.push_back(
            step({"a merchant_trans_id of 64 KiB", "merchant_trans_id длиной 64 КиБ"}, resigned(longValue), expected));
    }
    {
        TTovraAPIParams badText = prepared;
        badText.merchant_trans_id += "\xC3\x28"; // a lead byte followed by no continuation byte
        calls.push_back(step({"invalid UTF-8 in merchant_trans_id", "неверный UTF-8 в merchant_trans_id"},
                             resigned(badText), expected));
    }
    {
        TTovraAPIParams notNumber = prepared;
        notNumber.action = "abc";
        ProbeStep made = step({"action \"abc\"", "action \"abc\""}, resigned(notNumber), expected);
        made.call.url = fInputs.prepareUrl;
        calls.push_back(std::move(made));
    }

    std::optional<ProbeText> fault;
    std::size_t faults = 0;
    for (ProbeStep& made : calls) {
        made.exchange = fRequester.PostProbe(made.call, fSettings.deadline);
        const ProbeExchange& answer = made.exchange;
        made.met = answer.answered() && answer.response.status < 500 && answer.jsonObject &&
                   !answer.answer.error.empty() && answer.answer.error != "0";
        if (made.met) {
            continue;
        }
        ++faults;
        ProbeText what;
        if (answer.timedOut) {
            what = {"no answer within " + limit + " s", "нет ответа за " + limit + " с"};
        } else if (!answer.answered()) {
            what = {"the connection failed (" + answer.response.error_msg + ")",
                    "соединение прервано (" + answer.response.error_msg + ")"};
        } else if (answer.jsonObject && answer.answer.error == "0" && answer.response.status < 500) {
            what = {"error 0: the merchant took it", "error 0: мерчант принял его"};
        } else {
            what = answerSummary(answer);
        }
        if (!fault) {
            fault = {made.title.english + ": " + what.english, made.title.russian + ": " + what.russian};
        }
    }

    // A field given twice with two values: which copy the merchant took is worth knowing, but neither is wrong.
    const std::string secondId = paying.tovraTransId.substr(0, paying.tovraTransId.size() - 1) + "0";
    std::vector<std::string> twice = paymentFields(prepared);
    twice.insert(twice.begin() + 1, "tovra_trans_id=" + secondId);
    ProbeStep doubled = step(
        {"tovra_trans_id given twice (" + paying.tovraTransId + ", then " + secondId + ")",
         "tovra_trans_id дважды (" + paying.tovraTransId + ", затем " + secondId + ")"},
        prepared,
        {"any answer: which copy the merchant took is reported", "любой ответ: сообщается, какую копию взял мерчант"});
    doubled.call = formCall(fInputs.prepareUrl, std::move(twice));
    doubled.exchange = fRequester.PostProbe(doubled.call, fSettings.deadline);
    const ProbeExchange& answer = doubled.exchange;
    const std::string& echoed = answer.answer.tovra_trans_id;
    const ProbeText took = echoed == paying.tovraTransId ? ProbeText{"echoed the first copy", "вернул первую копию"}
                           : echoed == secondId ? ProbeText{"echoed the second copy", "вернул вторую копию"}
                                                : ProbeText{"echoed neither copy", "не вернул ни одной копии"};
    const ProbeText taken = succeeded(answer) ? ProbeText{" and took the call", " и принял вызов"}
                            : refused(answer) ? ProbeText{" and refused the call", " и отклонил вызов"}
                                              : ProbeText{"", ""};
    const ProbeText summary = answerSummary(answer);
    result.advisories.push_back({"a field given twice (tovra_trans_id " + paying.tovraTransId + ", then " + secondId +
                                     "): the merchant " + took.english + taken.english + " (" + summary.english + ")",
                                 "поле дважды (tovra_trans_id " + paying.tovraTransId + ", затем " + secondId +
                                     "): мерчант " + took.russian + taken.russian + " (" + summary.russian + ")"});
    calls.push_back(std::move(doubled));
    result.steps.insert(result.steps.end(), std::make_move_iterator(calls.begin()),
                        std::make_move_iterator(calls.end()));

    if (fault) {
        const std::string more = faults > 1 ? " (and " + std::to_string(faults - 1) + " more)" : "";
        const std::string moreRu = faults > 1 ? " (и еще " + std::to_string(faults - 1) + ")" : "";
        fail(result, {fault->english + more, fault->russian + moreRu});
        return;
    }
    result.reason = {"every malformed call was refused with a JSON answer",
                     "все искаженные вызовы отклонены JSON-ответом"};
}

// ---------------------------------------------------------------------------------------------------------------
// latency: the answer times of the whole run
// ---------------------------------------------------------------------------------------------------------------

void ProbeRun::latency(ProbeResult& result) {
    const std::chrono::milliseconds limit = fRequester.ExchangeTimeLimit();
    const double half = static_cast<double>(limit.count()) / 2.0;
    std::vector<std::string> urls{fInputs.prepareUrl};
    if (fInputs.completeUrl != fInputs.prepareUrl) {
        urls.push_back(fInputs.completeUrl);
    }
    ProbeText figures;
    for (const std::string& url : urls) {
        LatencyFigures url_figures;
        url_figures.url = url;
        std::vector<double> times;
        for (const AnswerTime& time : fRequester.AnswerTimes()) {
            if (time.url != url) {
                continue;
            }
            if (time.answered) {
                times.push_back(time.milliseconds);
            } else {
                ++url_figures.unanswered;
            }
        }
        url_figures.answers = times.size();
        if (!times.empty()) {
            url_figures.medianMs = nearestRank(times, 50);
            url_figures.p95Ms = nearestRank(times, 95);
            url_figures.maxMs = *std::max_element(times.begin(), times.end());
            url_figures.slow = url_figures.maxMs > half;
            const std::string line = url + ": median " + millisecondsText(url_figures.medianMs) + " ms, 95% " +
                                     millisecondsText(url_figures.p95Ms) + " ms, max " + millisecondsText(url_figures.maxMs) +
                                     " ms (" + std::to_string(times.size());
            const std::string separator = figures.empty() ? "" : "; ";
            figures = joined(figures, {separator + line + " answers)", separator + line + " ответов)"});
            if (url_figures.slow) {
                const std::string slowest =
                    seconds(std::chrono::milliseconds(static_cast<long long>(url_figures.maxMs)));
                result.advisories.push_back({"the slowest answer from " + url + " took " + slowest +
                                                 " s, more than half the client's time "
                                                 "limit of " +
                                                 seconds(limit) + " s",
                                             "самый медленный ответ " + url + " занял " + slowest +
                                                 " с, больше половины предела клиента " + seconds(limit) + " с"});
            }
        }
        result.latency.push_back(std::move(url_figures));
    }
    if (figures.empty()) {
        result.verdict = Verdict::NotApplicable;
        result.reason = {"no call to the merchant's URLs has been answered in this run",
                         "в этом запуске мерчант не ответил ни на один вызов"};
        return;
    }
    result.reason = figures;
}

} // namespace tovra
