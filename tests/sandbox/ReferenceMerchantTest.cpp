#include "sandbox/ReferenceMerchant.h"

#include "sandbox/SandboxCatalogue.h"
#include "tests/sandbox/MerchantCall.h"
#include "tests/support/CaseName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <functional>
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

// A merchant on a free port of 127.0.0.1 and a client to it.
class MerchantTest : public ::testing::Test {
protected:
    explicit MerchantTest(MerchantFaults faults = {}) {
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
    EXPECT_EQ(complete(completeCall(id)).value("error", 1), E::Cancelled);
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
                      StrayRequest{"HugeBody", "POST", "/complete", std::string(100 * 1024, 'a'),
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
                      SocketlessRequest{"HugeBody", "POST", "/complete", std::string(100 * 1024, 'a'), 413,
                                        "body too large"}),
    test::CaseName());

// ---------------------------------------------------------------------------------------------------------------
// Each deliberate fault lets exactly the call through that its check exists for.

struct FaultCase {
    std::string name;
    MerchantFaults faults;
    int refusedWithoutFault;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

MerchantFaults fault(bool MerchantFaults::*flag) {
    MerchantFaults faults;
    faults.*flag = true;
    return faults;
}

class MerchantFault : public MerchantTest, public ::testing::WithParamInterface<FaultCase> {
protected:
    MerchantFault() : MerchantTest(GetParam().faults) {}

    // The one call each fault is about, sent after whatever set-up it needs.
    nlohmann::json probe(int code) {
        switch (code) {
        case E::BadSignature:
            return postForm(*client, "/prepare", formBody(prepareCall().sign("other").fields()));
        case E::UnknownOrder:
            return prepare(prepareCall(kOrder + "0"));
        case E::WrongAmount:
            return prepare(prepareCall(kOrder, "1"));
        case E::UnknownPrepare:
            return complete(completeCall("999999999"));
        case E::AlreadyDone: {
            const auto id = preparedId();
            complete(completeCall(id));
            return complete(completeCall(id));
        }
        case E::Cancelled: {
            auto call = completeCall(preparedId());
            call.error = "-1";
            return complete(call);
        }
        default:
            ADD_FAILURE() << "no probe for " << code;
            return {};
        }
    }
};

TEST_P(MerchantFault, LetsItsCallThrough) {
    const auto answer = probe(GetParam().refusedWithoutFault);
    EXPECT_EQ(answer.value("error", 1), 0) << answer.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MerchantFault,
    ::testing::Values(
        FaultCase{"SkipSignatureCheck", fault(&MerchantFaults::skipSignatureCheck), E::BadSignature},
        FaultCase{"AcceptUnknownOrders", fault(&MerchantFaults::acceptUnknownOrders), E::UnknownOrder},
        FaultCase{"SkipAmountCheck", fault(&MerchantFaults::skipAmountCheck), E::WrongAmount},
        FaultCase{"AcceptUnknownPrepareIds", fault(&MerchantFaults::acceptUnknownPrepareIds), E::UnknownPrepare},
        FaultCase{"AllowRepeatedComplete", fault(&MerchantFaults::allowRepeatedComplete), E::AlreadyDone},
        FaultCase{"IgnorePaymentSystemError", fault(&MerchantFaults::ignorePaymentSystemError), E::Cancelled}),
    test::CaseName());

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
