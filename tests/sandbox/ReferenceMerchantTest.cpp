#include "sandbox/ReferenceMerchant.h"

#include "sandbox/SandboxCatalogue.h"
#include "tests/sandbox/MerchantCall.h"
#include "tests/sandbox/RawConnection.h"
#include "tests/support/CaseName.h"
#include "tests/support/Digest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <latch>
#include <mutex>
#include <ostream>
#include <set>
#include <stdexcept>
#include <thread>

namespace tovra::sandbox {
namespace {

using test::formBody;
using test::MerchantCall;
using test::postForm;
namespace E = MerchantError;

const SandboxAccount kAccount;

const std::string kOrder = kAccount.orderIdBase + "-4"; // an order of the sandbox's book, 12000
const std::string kAmount = "12000";

// One HTTP/1.0 POST of a form, as the payment system sends its calls: the server closes the connection after it.
std::string formRequest(const std::string& path, const std::string& body) {
    return "POST " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// A merchant on a free port of 127.0.0.1 and a client to it.
class MerchantTest : public ::testing::Test {
protected:
    explicit MerchantTest(MerchantFaults faults = {}) { useFaults(faults); }

    // A new merchant with these faults in place of the one running.
    void useFaults(MerchantFaults faults) {
        client.reset();
        merchant.reset();
        auto settings = sandboxMerchantSettings(kAccount);
        settings.faults = faults;
        merchant = std::make_unique<ReferenceMerchant>(std::move(settings));
        merchant->start();
        client = std::make_unique<httplib::Client>("127.0.0.1", merchant->port());
    }

    static MerchantCall prepareCall(const std::string& order = kOrder, const std::string& amount = kAmount) {
        MerchantCall call;
        call.service_id = kAccount.serviceId;
        call.merchant_trans_id = order;
        call.amount = amount;
        call.action = "0";
        return call;
    }

    static MerchantCall completeCall(const std::string& prepareId, const std::string& order = kOrder,
                                     const std::string& amount = kAmount) {
        MerchantCall call = prepareCall(order, amount);
        call.action = "1";
        call.merchant_prepare_id = prepareId;
        return call;
    }

    nlohmann::json send(const std::string& path, MerchantCall call) {
        call.sign(kAccount.secretKey);
        return postForm(*client, path, formBody(call.fields()));
    }
    nlohmann::json prepare(MerchantCall call) { return send("/prepare", std::move(call)); }
    // The Complete of a payment prepared just now, as the bytes of one request.
    std::string completeRequestOfANewPayment() {
        auto call = completeCall(preparedId());
        return formRequest("/complete", formBody(call.sign(kAccount.secretKey).fields()));
    }
    nlohmann::json complete(MerchantCall call) { return send("/complete", std::move(call)); }

    // Prepares the order and gives the issued merchant_prepare_id as text.
    std::string preparedId(const std::string& order = kOrder, const std::string& amount = kAmount) {
        const auto answer = prepare(prepareCall(order, amount));
        EXPECT_EQ(answer.value("error", 1), 0) << answer.dump();
        return answer.contains("merchant_prepare_id") ? answer["merchant_prepare_id"].dump() : std::string();
    }

    std::unique_ptr<ReferenceMerchant> merchant;
    std::unique_ptr<httplib::Client> client;
};

// ---------------------------------------------------------------------------------------------------------------
// One call against a fresh merchant: what it gets wrong, and the code that must come back.

struct ContractCase {
    std::string name;
    std::string path;
    std::function<std::vector<std::pair<std::string, std::string>>()> body;
    int expectedError;
};
void PrintTo(const ContractCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<std::pair<std::string, std::string>> signedFields(MerchantCall call) {
    return call.sign(kAccount.secretKey).fields();
}

MerchantCall prepareWith(const std::function<void(MerchantCall&)>& change) {
    MerchantCall call;
    call.service_id = kAccount.serviceId;
    call.merchant_trans_id = kOrder;
    call.amount = kAmount;
    change(call);
    return call;
}

MerchantCall completeWith(const std::function<void(MerchantCall&)>& change) {
    return prepareWith([&](MerchantCall& call) {
        call.action = "1";
        change(call);
    });
}

const auto noChange = [](MerchantCall&) {};

const ContractCase kContract[] = {
    {"ValidPrepare", "/prepare", [] { return signedFields(prepareWith(noChange)); }, E::Success},
    {"SameAmountOtherSpelling", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.amount = "12000.00"; })); }, E::Success},
    {"MissingField", "/prepare",
     [] {
         auto fields = signedFields(prepareWith(noChange));
         std::erase_if(fields, [](const auto& field) { return field.first == "sign_time"; });
         return fields;
     },
     E::BadRequest},
    {"MissingPaydocField", "/prepare",
     [] {
         auto fields = signedFields(prepareWith(noChange));
         fields.pop_back();
         return fields;
     },
     E::BadRequest},
    {"FieldGivenTwice", "/prepare",
     [] {
         auto fields = signedFields(prepareWith(noChange));
         fields.emplace_back("amount", "1");
         return fields;
     },
     E::BadRequest},
    // The same pair twice is a field given twice too, though a reader that drops repeats would see one.
    {"FieldGivenTwiceAlike", "/prepare",
     [] {
         auto fields = signedFields(prepareWith(noChange));
         fields.push_back(fields[4]);
         return fields;
     },
     E::BadRequest},
    {"EmptyBody", "/prepare", [] { return std::vector<std::pair<std::string, std::string>>{}; }, E::BadRequest},
    {"EmptyAmount", "/prepare", [] { return signedFields(prepareWith([](MerchantCall& c) { c.amount = ""; })); },
     E::BadRequest},
    {"EmptyTransId", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.tovra_trans_id = ""; })); }, E::BadRequest},
    {"AmountWithThreeDecimals", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.amount = "12000.001"; })); }, E::BadRequest},
    {"NegativeAmount", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.amount = "-12000"; })); }, E::BadRequest},
    {"AmountInExponentForm", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.amount = "1.2e4"; })); }, E::BadRequest},
    // Values that a merchant must refuse once the call is known to be the payment system's.
    {"ValueOf1KiB", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.error_note = std::string(1024, 'n'); })); },
     E::Success},
    {"ValueOver1KiB", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.error_note = std::string(1025, 'n'); })); },
     E::BadRequest},
    {"ValueOf64KiB", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.error_note = std::string(64 * 1024, 'n'); })); },
     E::BadRequest},
    {"TransIdOf64KiB", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.tovra_trans_id = std::string(64 * 1024, '7'); })); },
     E::BadRequest},
    // Every byte escaped: three times the size on the wire, still within the body's limit.
    {"ValueOf64KiBEscaped", "/complete",
     [] { return signedFields(completeWith([](MerchantCall& c) { c.error_note = std::string(64 * 1024, '&'); })); },
     E::BadRequest},
    {"ValueNotUtf8", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.error_note = "\xC3\x28"; })); }, E::BadRequest},
    {"CompleteValueNotUtf8", "/complete",
     [] { return signedFields(completeWith([](MerchantCall& c) { c.tovra_paydoc_id = "7\xFF"; })); }, E::BadRequest},
    {"ActionNotAnInteger", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.action = "prepare"; })); }, E::BadRequest},
    {"ErrorNotAnInteger", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.error = "none"; })); }, E::BadRequest},
    {"SignTimeMalformed", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.sign_time = "2026-12-20T10:00:00"; })); },
     E::BadRequest},
    {"SignedWithAnotherKey", "/prepare",
     [] { return prepareWith(noChange).sign(kAccount.secretKey + "-wrong").fields(); }, E::BadSignature},
    {"AmountChangedAfterSigning", "/prepare",
     [] {
         auto call = prepareWith(noChange).sign(kAccount.secretKey);
         call.amount = "12000.00";
         return call.fields();
     },
     E::BadSignature},
    {"SignatureInCapitals", "/prepare",
     [] {
         auto call = prepareWith(noChange).sign(kAccount.secretKey);
         for (auto& c : call.sign_string) {
             c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         }
         return call.fields();
     },
     E::BadSignature},
    {"OtherService", "/prepare", [] { return signedFields(prepareWith([](MerchantCall& c) { c.service_id = "1"; })); },
     E::UnknownService},
    {"CompleteActionAtPrepare", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.action = "1"; })); }, E::UnknownAction},
    {"Action256", "/prepare", [] { return signedFields(prepareWith([](MerchantCall& c) { c.action = "256"; })); },
     E::UnknownAction},
    {"ActionWithLeadingZero", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.action = "00"; })); }, E::UnknownAction},
    {"PrepareActionAtComplete", "/complete",
     [] { return signedFields(completeWith([](MerchantCall& c) { c.action = "0"; })); }, E::UnknownAction},
    {"UnknownOrder", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.merchant_trans_id += "0"; })); }, E::UnknownOrder},
    {"OrderIdBaseAlone", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.merchant_trans_id = kAccount.orderIdBase; })); },
     E::UnknownOrder},
    {"WrongAmount", "/prepare",
     [] { return signedFields(prepareWith([](MerchantCall& c) { c.amount = "12000.01"; })); }, E::WrongAmount},
    {"CompleteWithoutPrepareId", "/complete", [] { return signedFields(completeWith(noChange)); }, E::UnknownPrepare},
    {"CompleteWithUnissuedId", "/complete",
     [] { return signedFields(completeWith([](MerchantCall& c) { c.merchant_prepare_id = "999999999"; })); },
     E::UnknownPrepare},
    {"CompleteWithTextId", "/complete",
     [] { return signedFields(completeWith([](MerchantCall& c) { c.merchant_prepare_id = "abc"; })); },
     E::UnknownPrepare},
};

class MerchantContract : public MerchantTest, public ::testing::WithParamInterface<ContractCase> {};

TEST_P(MerchantContract, AnswersWithTheDocumentedCode) {
    const auto& c = GetParam();
    const auto fields = c.body();
    const auto answer = postForm(*client, c.path, formBody(fields));

    EXPECT_EQ(answer.value("error", 1), c.expectedError) << answer.dump();
    // The note starts with the documented text; it may add what exactly was wrong.
    EXPECT_THAT(answer.value("error_note", std::string()), ::testing::StartsWith(merchantErrorNote(c.expectedError)));
    for (const auto& [name, value] : fields) {
        if (name == "tovra_trans_id" || name == "merchant_trans_id") {
            EXPECT_EQ(answer.value(name, std::string("(absent)")), value) << name;
        }
    }
    EXPECT_EQ(answer.contains("merchant_prepare_id"), c.expectedError == E::Success) << answer.dump();
}

INSTANTIATE_TEST_SUITE_P(Calls, MerchantContract, ::testing::ValuesIn(kContract), test::CaseName());

// ---------------------------------------------------------------------------------------------------------------
// The life of a payment.

TEST_F(MerchantTest, PrepareThenCompleteConfirmsAndARepeatIsAlreadyDone) {
    const auto prepared = prepare(prepareCall());
    ASSERT_EQ(prepared.value("error", 1), 0) << prepared.dump();
    ASSERT_TRUE(prepared["merchant_prepare_id"].is_number_integer());
    const std::string id = prepared["merchant_prepare_id"].dump();

    const auto completed = complete(completeCall(id));
    EXPECT_EQ(completed.value("error", 1), 0) << completed.dump();
    EXPECT_EQ(completed["merchant_prepare_id"].dump(), id);
    EXPECT_EQ(completed.value("tovra_trans_id", ""), "500001");
    EXPECT_EQ(completed.value("merchant_trans_id", ""), kOrder);
    ASSERT_TRUE(completed["merchant_confirm_id"].is_number_integer()) << completed.dump();

    const auto repeated = complete(completeCall(id));
    EXPECT_EQ(repeated.value("error", 1), E::AlreadyDone) << repeated.dump();
    EXPECT_EQ(repeated["merchant_confirm_id"], completed["merchant_confirm_id"]);
}

TEST_F(MerchantTest, EveryPrepareOpensANewAttemptSoARunCanBeRepeated) {
    const std::string first = preparedId();
    ASSERT_EQ(complete(completeCall(first)).value("error", 1), 0);

    const std::string second = preparedId();
    EXPECT_NE(second, first);
    const auto again = complete(completeCall(second));
    EXPECT_EQ(again.value("error", 1), 0) << again.dump();
    EXPECT_EQ(complete(completeCall(first)).value("error", 1), E::AlreadyDone);
}

TEST_F(MerchantTest, CompleteMustNameAPrepareOfTheSameOrderAndTransaction) {
    const std::string id = preparedId();

    EXPECT_EQ(complete(completeCall(id, kAccount.orderIdBase + "-1", "15000")).value("error", 1), E::UnknownPrepare);
    auto otherTransaction = completeCall(id);
    otherTransaction.tovra_trans_id = "500002";
    EXPECT_EQ(complete(otherTransaction).value("error", 1), E::UnknownPrepare);
    EXPECT_EQ(complete(completeCall(id, kOrder, "12000.01")).value("error", 1), E::WrongAmount);
    // None of the refusals used the attempt up.
    EXPECT_EQ(complete(completeCall(id)).value("error", 1), 0);
}

TEST_F(MerchantTest, PaymentSystemErrorCancelsThePaymentForGood) {
    const std::string id = preparedId();
    auto failed = completeCall(id);
    failed.error = "-1";
    failed.error_note = "Недостаточно средств";

    const auto cancelled = complete(failed);
    EXPECT_EQ(cancelled.value("error", 1), E::Cancelled) << cancelled.dump();
    EXPECT_FALSE(cancelled.contains("merchant_confirm_id"));
    const auto retried = complete(completeCall(id));
    EXPECT_EQ(retried.value("error", 1), E::Cancelled) << retried.dump();
    EXPECT_FALSE(retried.contains("merchant_confirm_id")) << "a cancelled payment was fulfilled";
}

TEST_F(MerchantTest, CompleteWithTheAmountOffByOneMinorUnitIsRefused) {
    const std::string id = preparedId(); // 12000
    for (const std::string amount : {"12000.01", "11999.99"}) {
        const auto answer = complete(completeCall(id, kOrder, amount));
        EXPECT_EQ(answer.value("error", 1), E::WrongAmount) << amount << ": " << answer.dump();
        EXPECT_FALSE(answer.contains("merchant_confirm_id"));
    }
    EXPECT_EQ(complete(completeCall(id)).value("error", 1), 0);
}

TEST_F(MerchantTest, ARetriedCompleteIsAnsweredAsRepeatedEveryTime) {
    const std::string id = preparedId();
    const auto first = complete(completeCall(id));
    ASSERT_EQ(first.value("error", 1), 0) << first.dump();
    for (int retry = 0; retry < 3; ++retry) {
        const auto again = complete(completeCall(id));
        EXPECT_EQ(again.value("error", 1), E::AlreadyDone) << again.dump();
        EXPECT_EQ(again["merchant_confirm_id"], first["merchant_confirm_id"]);
    }
}

// Which copy of a field given twice would count is a guess: the answer is the same refusal every time.
TEST_F(MerchantTest, AFieldGivenTwiceIsAnsweredAlikeEveryTime) {
    const std::string id = preparedId();
    auto fields = MerchantCall(completeCall(id)).sign(kAccount.secretKey).fields();
    fields.emplace_back("amount", "1");
    const std::string body = formBody(fields);
    const auto first = postForm(*client, "/complete", body);
    EXPECT_EQ(first.value("error", 1), E::BadRequest) << first.dump();
    EXPECT_THAT(first.value("error_note", ""), ::testing::HasSubstr("field given more than once: amount"));
    for (int again = 0; again < 3; ++again) {
        EXPECT_EQ(postForm(*client, "/complete", body), first);
    }
    EXPECT_EQ(complete(completeCall(id)).value("error", 1), 0) << "the refusals used the payment up";
}

TEST_F(MerchantTest, EchoedBytesThatAreNoUtf8StillGiveAJsonAnswer) {
    auto fields = MerchantCall(prepareCall()).sign(kAccount.secretKey).fields();
    fields[0].second = "\xff\xfe";
    const auto answer = postForm(*client, "/prepare", formBody(fields));
    EXPECT_EQ(answer.value("error", 1), E::BadSignature) << answer.dump();
}

TEST_F(MerchantTest, ConcurrentPaymentsGetDistinctIdsAndAllComplete) {
    constexpr int kThreads = 4;
    constexpr int kPayments = 10;
    std::vector<std::vector<std::string>> confirmIds(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            httplib::Client own("127.0.0.1", merchant->port());
            for (int i = 0; i < kPayments; ++i) {
                auto call = prepareCall();
                call.tovra_trans_id = std::to_string(600000 + t * 100 + i);
                const auto prepared =
                    postForm(own, "/prepare", formBody(MerchantCall(call).sign(kAccount.secretKey).fields()));
                auto done = call;
                done.action = "1";
                done.merchant_prepare_id = prepared.value("merchant_prepare_id", nlohmann::json()).dump();
                const auto completed = postForm(own, "/complete", formBody(done.sign(kAccount.secretKey).fields()));
                confirmIds[t].push_back(completed.value("merchant_confirm_id", nlohmann::json()).dump());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> distinct;
    for (const auto& ids : confirmIds) {
        for (const auto& id : ids) {
            EXPECT_NE(id, "null");
            distinct.insert(id);
        }
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kPayments));
}

// ---------------------------------------------------------------------------------------------------------------
// Identical Completes that arrive together, as a payment system sends them again after a time-out.

// Sends the request on n connections, one thread each, so that all arrive at once: every thread sends all but
// the last byte, waits for the others, then sends its last byte. Gives each answer's JSON (null for none).
std::vector<nlohmann::json> sendTogether(int port, const std::string& request, std::size_t n) {
    std::vector<nlohmann::json> answers(n);
    std::latch ready(static_cast<std::ptrdiff_t>(n));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < n; ++i) {
        threads.emplace_back([&, i] {
            test::RawConnection connection(port);
            const bool sent = connection.send(std::string_view(request).substr(0, request.size() - 1));
            ready.arrive_and_wait();
            if (!sent || !connection.send(std::string_view(request).substr(request.size() - 1))) {
                return;
            }
            bool closed = false;
            const std::string received = connection.readToEnd(std::chrono::seconds(30), closed);
            answers[i] = nlohmann::json::parse(test::answerBody(received), nullptr, false);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    return answers;
}

struct Outcome {
    std::size_t successes = 0;
    std::set<std::string> confirmIds; // of the successes
    std::size_t repeats = 0;          // answered as already completed, with the one confirm id
};

Outcome outcomeOf(const std::vector<nlohmann::json>& answers, std::set<std::string>& repeatConfirmIds) {
    Outcome outcome;
    for (const auto& answer : answers) {
        const int error = answer.is_object() ? answer.value("error", 1) : 1;
        if (error == E::Success) {
            ++outcome.successes;
            outcome.confirmIds.insert(answer.value("merchant_confirm_id", nlohmann::json()).dump());
        } else if (error == E::AlreadyDone) {
            ++outcome.repeats;
            repeatConfirmIds.insert(answer.value("merchant_confirm_id", nlohmann::json()).dump());
        } else {
            ADD_FAILURE() << "neither a success nor a repeat: " << answer.dump();
        }
    }
    return outcome;
}

TEST_F(MerchantTest, OfIdenticalCompletesArrivingTogetherExactlyOneCompletes) {
    constexpr std::size_t kCompletes = 24;
    // Several payments, so that one lucky ordering cannot pass for a lock.
    for (int payment = 0; payment < 5; ++payment) {
        const std::string request = completeRequestOfANewPayment();
        std::set<std::string> repeatConfirmIds;
        const Outcome outcome = outcomeOf(sendTogether(merchant->port(), request, kCompletes), repeatConfirmIds);

        ASSERT_EQ(outcome.successes, 1u) << "payment " << payment;
        EXPECT_EQ(outcome.repeats, kCompletes - 1);
        EXPECT_THAT(repeatConfirmIds, ::testing::ElementsAre(*outcome.confirmIds.begin()));
        EXPECT_NE(*outcome.confirmIds.begin(), "null");
    }
}

TEST_F(MerchantTest, TheRaceFaultCompletesOnePaymentMoreThanOnce) {
    MerchantFaults faults;
    faults.raceOnComplete = true;
    // Far wider than the spread of the arrivals, so that every Complete checks before any completes.
    faults.raceWindow = std::chrono::milliseconds(1500);
    useFaults(faults);
    const std::string request = completeRequestOfANewPayment();

    std::set<std::string> repeatConfirmIds;
    const Outcome outcome = outcomeOf(sendTogether(merchant->port(), request, 8), repeatConfirmIds);

    EXPECT_GE(outcome.successes, 2u);
    EXPECT_EQ(outcome.confirmIds.size(), outcome.successes) << "each completion has a confirm id of its own";
}

TEST_F(MerchantTest, TheRaceFaultIsInvisibleToCompletesOneAfterAnother) {
    MerchantFaults faults;
    faults.raceOnComplete = true;
    faults.raceWindow = std::chrono::milliseconds(0);
    useFaults(faults);
    const std::string id = preparedId();
    const auto first = complete(completeCall(id));
    ASSERT_EQ(first.value("error", 1), 0) << first.dump();
    const auto again = complete(completeCall(id));
    EXPECT_EQ(again.value("error", 1), E::AlreadyDone) << again.dump();
    EXPECT_EQ(again["merchant_confirm_id"], first["merchant_confirm_id"]);
}

TEST_F(MerchantTest, SlowCommitCompletesFirstAndAnswersLater) {
    MerchantFaults faults;
    faults.slowCommit = true;
    faults.slowCommitDelay = std::chrono::milliseconds(1500);
    useFaults(faults);
    const std::string request = completeRequestOfANewPayment();

    // The first to arrive completes and then waits; the other finds the payment completed already.
    const auto start = std::chrono::steady_clock::now();
    std::set<std::string> repeatConfirmIds;
    const Outcome outcome = outcomeOf(sendTogether(merchant->port(), request, 2), repeatConfirmIds);
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(outcome.successes, 1u);
    EXPECT_EQ(outcome.repeats, 1u);
    EXPECT_EQ(repeatConfirmIds, outcome.confirmIds);
    EXPECT_GE(took, faults.slowCommitDelay);
}

struct StrayRequest {
    std::string name;
    std::string method;
    std::string path;
    std::string body;
    std::string contentType;
};
void PrintTo(const StrayRequest& r, std::ostream* os) {
    *os << r.name;
}

class MerchantStrayRequest : public MerchantTest, public ::testing::WithParamInterface<StrayRequest> {};

TEST_P(MerchantStrayRequest, GetsABadRequestAnswerInJson) {
    const auto& r = GetParam();
    const auto result = r.method == "GET" ? client->Get(r.path) : client->Post(r.path, r.body, r.contentType);
    ASSERT_TRUE(result) << httplib::to_string(result.error());
    const auto answer = nlohmann::json::parse(result->body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << result->body;
    EXPECT_EQ(answer.value("error", 1), E::BadRequest);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MerchantStrayRequest,
    ::testing::Values(StrayRequest{"GetPrepare", "GET", "/prepare", "", ""},
                      StrayRequest{"UnknownPath", "POST", "/pay", "a=1", "application/x-www-form-urlencoded"},
                      StrayRequest{"JsonBody", "POST", "/prepare", R"({"action":"0"})", "application/json"},
                      StrayRequest{"HugeBody", "POST", "/complete", std::string(2 * 1024 * 1024, 'a'),
                                   "application/x-www-form-urlencoded"}),
    test::CaseName());

// ---------------------------------------------------------------------------------------------------------------
// The same handling without a socket: what answer() gives for a request, and that it shares the server's state.

TEST_F(MerchantTest, AnswersARequestWithoutASocketAsTheServerDoes) {
    MerchantCall call = prepareCall();
    call.sign(kAccount.secretKey);
    const std::string form = formBody(call.fields());
    // Header names arrive in any case.
    const MerchantAnswer prepared =
        merchant->answer("POST", "/prepare", {{"content-type", "application/x-www-form-urlencoded"}}, form);
    EXPECT_EQ(prepared.status, 200);
    const auto json = nlohmann::json::parse(prepared.body, nullptr, false);
    ASSERT_EQ(json.value("error", 1), 0) << prepared.body;
    ASSERT_TRUE(json["merchant_prepare_id"].is_number_integer());

    // The attempt it opened is the server's: the Complete over the socket finds it.
    const auto completed = complete(completeCall(json["merchant_prepare_id"].dump()));
    EXPECT_EQ(completed.value("error", 1), 0) << completed.dump();

    // Fields in the query count as the server counts them.
    const MerchantAnswer fromQuery = merchant->answer("POST", "/prepare?" + form, {}, "");
    EXPECT_EQ(nlohmann::json::parse(fromQuery.body).value("error", 1), 0) << fromQuery.body;
}

struct SocketlessRequest {
    std::string name;
    std::string method;
    std::string target;
    std::string body;
    int status;
    std::string notePart;
};
void PrintTo(const SocketlessRequest& r, std::ostream* os) {
    *os << r.name;
}

class MerchantSocketless : public MerchantTest, public ::testing::WithParamInterface<SocketlessRequest> {};

TEST_P(MerchantSocketless, GetsTheServersStatusAndABadRequestAnswer) {
    const auto& r = GetParam();
    const MerchantAnswer answer =
        merchant->answer(r.method, r.target, {{"Content-Type", "application/x-www-form-urlencoded"}}, r.body);
    EXPECT_EQ(answer.status, r.status);
    const auto json = nlohmann::json::parse(answer.body, nullptr, false);
    ASSERT_TRUE(json.is_object()) << answer.body;
    EXPECT_EQ(json.value("error", 1), E::BadRequest);
    EXPECT_THAT(json.value("error_note", ""), ::testing::HasSubstr(r.notePart));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, MerchantSocketless,
    ::testing::Values(SocketlessRequest{"GetPrepare", "GET", "/prepare", "", 404, "no such endpoint"},
                      SocketlessRequest{"UnknownPath", "POST", "/pay", "a=1", 404, "no such endpoint"},
                      SocketlessRequest{"EmptyForm", "POST", "/complete", "", 200, "missing field tovra_trans_id"},
                      SocketlessRequest{"HugeBody", "POST", "/complete", std::string(2 * 1024 * 1024, 'a'), 413,
                                        "body too large"}),
    test::CaseName());

// ---------------------------------------------------------------------------------------------------------------
// Each deliberate fault lets exactly the call through that its check exists for.

// The calls that the faults are about.
enum class Probe {
    WrongSignature,
    UnknownOrder,
    WrongPrepareAmount,
    UnknownPrepareId,
    RepeatedComplete,
    CancellingComplete,
    WrongCompleteAmount,
    CompleteAfterCancel,
};

struct FaultCase {
    std::string name;
    std::string fault; // as the command line names it
    Probe probe;
    int refusedWithoutFault;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

class MerchantFault : public MerchantTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    // The one call each fault is about, sent after whatever set-up it needs.
    nlohmann::json probe(Probe which) {
        switch (which) {
        case Probe::WrongSignature:
            return postForm(*client, "/prepare", formBody(prepareCall().sign("other").fields()));
        case Probe::UnknownOrder:
            return prepare(prepareCall(kOrder + "0"));
        case Probe::WrongPrepareAmount:
            return prepare(prepareCall(kOrder, "1"));
        case Probe::UnknownPrepareId:
            return complete(completeCall("999999999"));
        case Probe::RepeatedComplete: {
            const auto id = preparedId();
            complete(completeCall(id));
            return complete(completeCall(id));
        }
        case Probe::CancellingComplete: {
            auto call = completeCall(preparedId());
            call.error = "-1";
            return complete(call);
        }
        case Probe::WrongCompleteAmount:
            return complete(completeCall(preparedId(), kOrder, "12000.01"));
        case Probe::CompleteAfterCancel: {
            auto call = completeCall(preparedId());
            call.error = "-1";
            EXPECT_EQ(complete(call).value("error", 1), E::Cancelled) << "the cancel itself is answered right";
            call.error = "0";
            return complete(call);
        }
        }
        return {};
    }
};

TEST_P(MerchantFault, LetsItsCallThroughWhereTheMerchantRefusesIt) {
    const auto refused = probe(GetParam().probe);
    EXPECT_EQ(refused.value("error", 1), GetParam().refusedWithoutFault) << refused.dump();

    MerchantFaults faults;
    ASSERT_TRUE(switchMerchantFault(faults, GetParam().fault));
    useFaults(faults);
    const auto answer = probe(GetParam().probe);
    EXPECT_EQ(answer.value("error", 1), 0) << answer.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MerchantFault,
    ::testing::Values(
        FaultCase{"SkipSignatureCheck", "no-signature-check", Probe::WrongSignature, E::BadSignature},
        FaultCase{"AcceptUnknownOrders", "any-order", Probe::UnknownOrder, E::UnknownOrder},
        FaultCase{"SkipAmountCheck", "no-amount-check", Probe::WrongPrepareAmount, E::WrongAmount},
        FaultCase{"SkipAmountCheckAtComplete", "no-amount-check", Probe::WrongCompleteAmount, E::WrongAmount},
        FaultCase{"AcceptUnknownPrepareIds", "any-prepare-id", Probe::UnknownPrepareId, E::UnknownPrepare},
        FaultCase{"AllowRepeatedComplete", "repeat-complete", Probe::RepeatedComplete, E::AlreadyDone},
        FaultCase{"IgnorePaymentSystemError", "ignore-payment-error", Probe::CancellingComplete, E::Cancelled},
        FaultCase{"AnyAmount", "any-amount", Probe::WrongCompleteAmount, E::WrongAmount},
        FaultCase{"CompleteAfterCancel", "complete-after-cancel", Probe::CompleteAfterCancel, E::Cancelled}),
    test::CaseName());

// The faults meant for the probes leave every call of the catalogue answered as before.
TEST_F(MerchantTest, AnyAmountStillChecksThePreparesAmount) {
    MerchantFaults faults;
    faults.anyCompleteAmount = true;
    useFaults(faults);
    EXPECT_EQ(prepare(prepareCall(kOrder, "12000.01")).value("error", 1), E::WrongAmount);
}

TEST_F(MerchantTest, CrashOnMalformedAnswers500WithoutJsonOnlyForAMissingField) {
    MerchantFaults faults;
    faults.crashOnMissingField = true;
    useFaults(faults);
    auto fields = MerchantCall(prepareCall()).sign(kAccount.secretKey).fields();
    std::erase_if(fields, [](const auto& field) { return field.first == "sign_time"; });
    for (const std::string& body : {formBody(fields), std::string()}) {
        const auto result = client->Post("/prepare", body, "application/x-www-form-urlencoded");
        ASSERT_TRUE(result) << httplib::to_string(result.error());
        EXPECT_EQ(result->status, 500);
        EXPECT_TRUE(nlohmann::json::parse(result->body, nullptr, false).is_discarded()) << result->body;
    }
    // The catalogue's own malformed call (an empty amount) is answered as by a correct merchant.
    auto emptyAmount = prepareCall();
    emptyAmount.amount = "";
    EXPECT_EQ(prepare(emptyAmount).value("error", 1), E::BadRequest);
}

TEST(MerchantFaultNames, EachNameSwitchesItsOwnFaultAndNoOther) {
    std::set<std::string_view> seen;
    for (const MerchantFaultName& fault : merchantFaultNames()) {
        EXPECT_TRUE(seen.insert(fault.name).second) << "twice: " << fault.name;
        MerchantFaults faults;
        ASSERT_TRUE(switchMerchantFault(faults, fault.name));
        EXPECT_TRUE(faults.*fault.flag) << fault.name;
        EXPECT_THAT(activeMerchantFaults(faults), ::testing::ElementsAre(fault.name));
    }
    MerchantFaults none;
    EXPECT_FALSE(switchMerchantFault(none, "racing"));
    EXPECT_THAT(activeMerchantFaults(none), ::testing::IsEmpty());
}

// ---------------------------------------------------------------------------------------------------------------
// Signatures checked in one wrong way: the merchant refuses the bench's correct signature, and what it expected
// instead can be seen (in its log, and through expectedSignature) as the one usual mistake.

// A call's signed text with one piece changed, in the test's own words.
struct SignedText {
    std::string secret = kAccount.secretKey;
    std::function<std::string(const MerchantCall&, const std::string& field)> value = [](const MerchantCall& call,
                                                                                         const std::string& field) {
        for (const auto& [name, sent] : call.fields()) {
            if (name == field) {
                return sent;
            }
        }
        return std::string();
    };
    bool withSignTime = true;

    std::string of(const MerchantCall& call) const {
        return value(call, "tovra_trans_id") + value(call, "service_id") + secret + value(call, "merchant_trans_id") +
               value(call, "merchant_prepare_id") + value(call, "amount") + value(call, "action") +
               (withSignTime ? value(call, "sign_time") : "");
    }
};

struct SignatureFaultCase {
    std::string name;
    std::string fault;
    std::function<std::string(const MerchantCall&)> digest; // what the faulty merchant expects
};
void PrintTo(const SignatureFaultCase& c, std::ostream* os) {
    *os << c.name;
}

std::string digestOf(const SignedText& text, const MerchantCall& call) {
    return test::md5Hex(text.of(call));
}

const SignatureFaultCase kSignatureFaults[] = {
    {"WrongSecret", "wrong-secret",
     [](const MerchantCall& call) { return digestOf(SignedText{.secret = kAccount.secretKey + "-previous"}, call); }},
    {"AmountWithDecimals", "amount-decimal",
     [](const MerchantCall& call) {
         SignedText text;
         text.value = [base = text.value](const MerchantCall& c, const std::string& field) {
             return field == "amount" ? c.amount + ".00" : base(c, field);
         };
         return digestOf(text, call);
     }},
    {"FormEncodedValues", "form-encoded",
     [](const MerchantCall& call) {
         SignedText text;
         text.value = [base = text.value](const MerchantCall& c, const std::string& field) {
             return formBody({{"x", base(c, field)}}).substr(2); // as the form carried it
         };
         return digestOf(text, call);
     }},
    {"UpperCaseHex", "upper-hex",
     [](const MerchantCall& call) {
         std::string digest = digestOf(SignedText{}, call);
         for (char& c : digest) {
             c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         }
         return digest;
     }},
    {"SecretWithLineFeed", "secret-newline",
     [](const MerchantCall& call) { return digestOf(SignedText{.secret = kAccount.secretKey + "\n"}, call); }},
    {"WithoutSignTime", "no-sign-time",
     [](const MerchantCall& call) { return digestOf(SignedText{.withSignTime = false}, call); }},
};

class MerchantSignatureFault : public MerchantTest, public ::testing::WithParamInterface<SignatureFaultCase> {
protected:
    MerchantSignatureFault() {
        auto settings = sandboxMerchantSettings(kAccount);
        EXPECT_TRUE(switchMerchantFault(settings.faults, GetParam().fault));
        settings.onSignatureRefused = [this](const SignatureRefusal& refusal) {
            const std::lock_guard lock(mutex);
            received.push_back(refusal);
        };
        client.reset();
        merchant = std::make_unique<ReferenceMerchant>(std::move(settings));
        merchant->start();
        client = std::make_unique<httplib::Client>("127.0.0.1", merchant->port());
    }
    // The server's threads write what follows: they end first.
    ~MerchantSignatureFault() override { merchant->stop(); }

    std::vector<SignatureRefusal> refusals() {
        const std::lock_guard lock(mutex);
        return received;
    }

private:
    std::mutex mutex;
    std::vector<SignatureRefusal> received;
};

TEST_P(MerchantSignatureFault, RefusesTheRightSignatureAndShowsTheDigestOfItsMistake) {
    MerchantCall call = prepareCall();
    call.sign_time = "2026-12-20 10:00:00"; // a space and colons, which a form encodes
    call.sign(kAccount.secretKey);
    const std::string expected = GetParam().digest(call);
    ASSERT_NE(expected, call.sign_string);

    const auto refused = postForm(*client, "/prepare", formBody(call.fields()));
    EXPECT_EQ(refused.value("error", 1), E::BadSignature) << refused.dump();
    const auto logged = refusals();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].endpoint, "Prepare");
    EXPECT_EQ(logged[0].tovraTransId, call.tovra_trans_id);
    EXPECT_EQ(logged[0].expected, expected);
    EXPECT_EQ(logged[0].received, call.sign_string);
    EXPECT_EQ(signatureRefusalLine(logged[0]),
              "merchant: refused the signature of a Prepare (tovra_trans_id \"500001\"): computed " + expected +
                  ", received \"" + call.sign_string + "\"");

    EXPECT_EQ(merchant->expectedSignature(formBody(call.fields())), expected);
    MerchantCall completion = completeCall("17");
    completion.sign(kAccount.secretKey);
    EXPECT_EQ(merchant->expectedSignature(formBody(completion.fields())), GetParam().digest(completion));

    // Signed its way, the same call goes through: that digest is the one it compares with.
    call.sign_string = expected;
    const auto taken = postForm(*client, "/prepare", formBody(call.fields()));
    EXPECT_EQ(taken.value("error", 1), 0) << taken.dump();
}

INSTANTIATE_TEST_SUITE_P(Faults, MerchantSignatureFault, ::testing::ValuesIn(kSignatureFaults), test::CaseName());

TEST_F(MerchantTest, WithoutAFaultTheExpectedSignatureIsThePaymentSystems) {
    MerchantCall call = completeCall("17");
    call.sign_time = "2026-12-20 10:00:00";
    call.sign(kAccount.secretKey);
    EXPECT_EQ(merchant->expectedSignature(formBody(call.fields())), call.sign_string);
}

TEST(SignatureRefusalLine, ShowsNoByteThatATerminalWouldActOnAndShortensLongValues) {
    const std::string line =
        signatureRefusalLine({"Complete", "9\x1b[2J\n\\", "0123456789abcdef0123456789abcdef", std::string(200, 'x')});
    EXPECT_EQ(line, "merchant: refused the signature of a Complete (tovra_trans_id \"9\\x1B[2J\\x0A\\x5C\"): computed "
                    "0123456789abcdef0123456789abcdef, received \"" +
                        std::string(64, 'x') + "...\"");
}

TEST(ReferenceMerchant, TakenPortIsAClearError) {
    ReferenceMerchant first(sandboxMerchantSettings(kAccount));
    first.start();
    auto settings = sandboxMerchantSettings(kAccount);
    settings.port = first.port();
    ReferenceMerchant second(std::move(settings));
    try {
        second.start();
        FAIL() << "a second merchant started on a taken port";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr("127.0.0.1:" + std::to_string(first.port())));
        EXPECT_THAT(error.what(), ::testing::HasSubstr("in use"));
    }
}

TEST(ReferenceMerchant, OrderBookWithAnInvalidAmountIsRefused) {
    auto settings = sandboxMerchantSettings(kAccount);
    settings.orders.push_back({"-9", "12,50"});
    EXPECT_THROW(ReferenceMerchant{std::move(settings)}, std::invalid_argument);
}

} // namespace
} // namespace tovra::sandbox
